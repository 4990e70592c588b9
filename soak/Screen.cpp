/*
 * Keeps the last picture, title and strip items for each context on screen by applying frames one
 * after another. Show creates the entry that Apply needs, so frames for other contexts are
 * dropped.
 */
#include "Screen.h"

void Screen::Blank() {
    // Entries are emptied but not erased, so later frames still reach these keys.
    for (auto& [context, face] : mFaces) face = Face();
}

void Screen::Apply(const SoakHost::Frame& frame) {
    const auto found = mFaces.find(frame.context);
    if (found == mFaces.end() || !frame.payload.is_object()) return;
    Face& face = found->second;
    if (frame.event == "setImage") {
        face.image = frame.payload.value("image", "");
    } else if (frame.event == "setTitle") {
        face.title = frame.payload.value("title", "");
    } else if (frame.event == "setFeedback") {
        // Items the frame does not name keep what they showed.
        for (auto item = frame.payload.begin(); item != frame.payload.end(); ++item) {
            nlohmann::json& shown = face.items[item.key()];
            if (item.value().is_object()) {
                if (!shown.is_object()) shown = nlohmann::json::object();
                for (auto property = item.value().begin(); property != item.value().end();
                     ++property) {
                    shown[property.key()] = property.value();
                }
            } else {
                // A bare value replaces the whole item and is stored in object form like the
                // others: 5 becomes {"value": 5}.
                shown = {{"value", item.value()}};
            }
        }
    }
}

const Screen::Face* Screen::Of(const std::string& context) const {
    const auto found = mFaces.find(context);
    return found == mFaces.end() ? nullptr : &found->second;
}
