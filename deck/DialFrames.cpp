/*
 * Marks changed dials by column and turns the marks into views when Send runs; `pending` makes
 * several marks ask for one Send.
 */
#include "DialFrames.h"

DialFrames::DialFrames(KeyPad& keyPad, std::function<void()> frameHook)
    : keys(keyPad), frameLater(std::move(frameHook)) {}

void DialFrames::Changed(const PlacedKey& dial) {
    changed[static_cast<std::size_t>(dial.profile.column)] = dial.profile.context;
    if (pending) return;
    pending = true;
    if (frameLater) frameLater();
}

void DialFrames::Send(Outbox& outbox) {
    pending = false;
    for (int column = 0; column < Profile::kDials; ++column) {
        std::string& context = changed[static_cast<std::size_t>(column)];
        if (context.empty()) continue;
        const std::optional<PlacedKey>& dial = keys.DialAt(column);
        // A dial placed in this column since the mark has another context, so the old mark does
        // not apply to it.
        if (dial && dial->profile.context == context && column < keys.DialCount()) {
            keys.DialChanged(outbox, *dial);
        }
        context.clear();
    }
}
