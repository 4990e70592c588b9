#include "OutgoingQueue.h"

#include <algorithm>

bool OutgoingQueue::Push(Kind kind, const std::string& context, std::string text) {
    if (kind == Kind::Other) {
        if (mOthers >= kOtherCap) {
            ++mDropped;
            return false;
        }
        ++mOthers;
        mWaiting.push_back({kind, context, std::move(text)});
        return true;
    }
    // At most one waiting message of each kind per key; the newer one takes the older
    // one's place, so the key still gets its news in the order it was first due.
    const auto waiting = std::find_if(mWaiting.begin(), mWaiting.end(), [&](const Entry& entry) {
        return entry.kind == kind && entry.context == context;
    });
    if (waiting != mWaiting.end()) {
        waiting->text = std::move(text);
        return true;
    }
    mWaiting.push_back({kind, context, std::move(text)});
    return true;
}

std::optional<std::string> OutgoingQueue::Pop() {
    if (mWaiting.empty()) return std::nullopt;
    Entry entry = std::move(mWaiting.front());
    mWaiting.pop_front();
    if (entry.kind == Kind::Other) --mOthers;
    return std::move(entry.text);
}
