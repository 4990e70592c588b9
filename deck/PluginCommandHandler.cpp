/*
 * Turns text messages from the plugin into changes on a placed key or dial, and into the outbox
 * entries that follow from them. Receive parses the text, copies it into a Command, finds the row
 * for its event in kRoutes and calls that row's operation through a member pointer. Operations add
 * their messages and log lines to the Outbox that Receive returns, while lasting state sits in the
 * PlacedKey objects found through KeyPad. The strip commands first pass through Dial, which turns
 * away keys and payloads that are not objects.
 */
#include "PluginCommandHandler.h"

#include "DialLayouts.h"
#include "HostEvents.h"
#include "IncomingMessage.h"
#include "JsonLimits.h"
#include "JsonMembers.h"
#include "PageMessages.h"

namespace {

// Images from the plugin become <img> sources on the page; only image data
// URLs are taken, so a plugin cannot point the page at another address.
bool IsImageDataUrl(const std::string& image) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It is case-sensitive: "data:image/png;..." passes, "DATA:image/png;..." does not.
    return image.rfind("data:image/", 0) == 0;
}

}  // namespace

// An operation that reads command.key must have true in the second column, because that is what
// keeps a null key from reaching it. LogMessage has false and so must not touch the key.
const PluginCommandHandler::Route PluginCommandHandler::kRoutes[] = {
    {"logMessage", false, &PluginCommandHandler::LogMessage},
    {"setTitle", true, &PluginCommandHandler::SetTitle},
    {"setImage", true, &PluginCommandHandler::SetImage},
    {"setState", true, &PluginCommandHandler::SetState},
    {"setSettings", true, &PluginCommandHandler::SetSettings},
    {"getSettings", true, &PluginCommandHandler::GetSettings},
    {"sendToPropertyInspector", true, &PluginCommandHandler::SendToPropertyInspector},
    {"showOk", true, &PluginCommandHandler::ShowOk},
    {"showAlert", true, &PluginCommandHandler::ShowAlert},
    {"setFeedback", true, &PluginCommandHandler::SetFeedback},
    {"setFeedbackLayout", true, &PluginCommandHandler::SetFeedbackLayout},
    {"setTriggerDescription", true, &PluginCommandHandler::SetTriggerDescription},
};

// The four objects are held by reference and must outlive the handler.
PluginCommandHandler::PluginCommandHandler(KeyPad& keyPad, PluginLink& pluginLink, DeckLog& deckLog,
                                           DialFrames& dialFrames)
    : keys(keyPad), plugin(pluginLink), log(deckLog), frames(dialFrames) {}

Outbox PluginCommandHandler::Receive(const std::string& text) {
    Outbox outbox;
    // Counted before parsing, so messages that turn out to be malformed also add to the flood
    // rate.
    plugin.NoteMessage(outbox);
    auto message = ParseMessageObject(text);
    if (!message) {
        const std::string depth = std::to_string(kMaximumMessageDepth);
        log.Add(outbox, "deck",
                "Ignored a message from the plugin that is not a JSON object at most " + depth +
                    " levels deep.");
        return outbox;
    }
    Command command;
    command.event = ReadStringMember(*message, "event", "");
    command.context = ReadStringMember(*message, "context", "");
    command.payload = ReadPayload(*message);
    for (const Route& route : kRoutes) {
        if (command.event == route.event) {
            // A known event ends the search even when its key is gone, so a command for a removed
            // key does not fall through to the "does not offer" line below.
            command.key = keys.Find(command.context);
            if (!route.forKey || command.key != nullptr) {
                (this->*route.call)(outbox, command);
            }
            return outbox;
        }
    }
    log.Add(
        outbox, "deck",
        "Ignored the plugin's command \"" + command.event + "\", which the deck does not offer.");
    return outbox;
}

void PluginCommandHandler::LogMessage(Outbox& outbox, const Command& command) {
    const std::string line = ReadStringMember(command.payload, "message", "");
    if (!line.empty()) {
        log.Add(outbox, "plugin", line);
    }
}

void PluginCommandHandler::SetTitle(Outbox& outbox, const Command& command) {
    command.key->title = ReadStringMember(command.payload, "title", "");
    Show(outbox, *command.key);
}

void PluginCommandHandler::SetImage(Outbox& outbox, const Command& command) {
    const std::string image = ReadStringMember(command.payload, "image", "");
    // An empty image is accepted on purpose of the test: it replaces the stored one, which is how
    // an earlier image is cleared. A refused image leaves the key as it was.
    if (image.empty() || IsImageDataUrl(image)) {
        command.key->image = image;
        Show(outbox, *command.key);
    } else {
        log.Add(outbox, "deck", "Ignored setImage with an image that is not a data URL.");
    }
}

void PluginCommandHandler::SetState(Outbox& outbox, const Command& command) {
    if (!command.payload.is_object()) {
        return;
    }
    // When no usable index can be read, the key goes to state 0 rather than keeping its present
    // state.
    command.key->state = ReadIndexMember(command.payload, "state", 2).value_or(0);
    Show(outbox, *command.key);
}

void PluginCommandHandler::SetSettings(Outbox& outbox, const Command& command) {
    if (!command.payload.is_object()) {
        log.Add(outbox, "deck", "Ignored setSettings whose settings are not an object.");
        return;
    }
    // Settings go to the key's open page, never back to the plugin.
    PlacedKey& key = *command.key;
    // Stored first, because the event below is built from key.profile and should describe the key
    // after the change.
    keys.StoreSettings(outbox, key, command.payload);
    outbox.push_back({Outgoing::To::Inspectors, command.context,
                      host_events::KeyEvent("didReceiveSettings", key.profile, key.state)});
}

// Answers with the same event that SetSettings sends, but to the plugin instead of the inspectors,
// and without changing the key.
void PluginCommandHandler::GetSettings(Outbox& outbox, const Command& command) {
    const PlacedKey& key = *command.key;
    plugin.Send(outbox, host_events::KeyEvent("didReceiveSettings", key.profile, key.state));
}

// The payload is passed on as it came, whatever its JSON type, while the action is taken from the
// key's own profile and not from the message.
void PluginCommandHandler::SendToPropertyInspector(Outbox& outbox, const Command& command) {
    outbox.push_back({Outgoing::To::Inspectors,
                      command.context,
                      {{"event", "sendToPropertyInspector"},
                       {"action", command.key->profile.action},
                       {"context", command.context},
                       {"payload", command.payload}}});
}

void PluginCommandHandler::ShowOk(Outbox& outbox, const Command& command) {
    outbox.push_back({Outgoing::To::Pages, "", page_messages::Flash(command.context, "ok")});
}

void PluginCommandHandler::ShowAlert(Outbox& outbox, const Command& command) {
    outbox.push_back({Outgoing::To::Pages, "", page_messages::Flash(command.context, "alert")});
    // The warning sign lasts a moment; the log keeps which key showed it, beside the
    // plugin's own line saying why.
    const ProfileKey& key = command.key->profile;
    // Rows and columns are stored from 0 and logged from 1: row 0, column 2 reads "row 1, column
    // 3".
    log.Add(outbox, "deck",
            "The plugin showed an alert on the key at row " + std::to_string(key.row + 1) +
                ", column " + std::to_string(key.column + 1) + " (" + key.action + ").");
}

// Both refusals are logged here, so callers simply return on null. A non-null result also promises
// that the payload is an object, which SetFeedback needs because it asks each entry for its key.
PlacedKey* PluginCommandHandler::Dial(Outbox& outbox, const Command& command) {
    if (command.key->profile.controller != "Encoder") {
        log.Add(outbox, "deck",
                "Ignored " + command.event + " for a key: only dials have a strip.");
        return nullptr;
    }
    if (!command.payload.is_object()) {
        log.Add(outbox, "deck", "Ignored " + command.event + " whose payload is not an object.");
        return nullptr;
    }
    return command.key;
}

void PluginCommandHandler::Show(Outbox& outbox, const PlacedKey& key) {
    if (key.profile.controller == "Encoder") {
        frames.Changed(key);
    } else {
        keys.Changed(outbox, key);
    }
}

void PluginCommandHandler::SetFeedback(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    // Checked against the layout the strip shows now, as the host draws only its items:
    // a value for any other item is dropped, so what a dial keeps is bounded by its layout
    // however many names the plugin makes up.
    const std::string layoutName = page_messages::DialLayoutName(*dial, keys.Manifest());
    PlacedKey::FeedbackNotes& notes = dial->feedbackNotes;
    // The notes belong to one layout. When the strip has moved to another, the names already
    // logged and both "said" flags start afresh, so problems with the new layout are logged again.
    if (notes.layout != layoutName) notes = {layoutName, {}, false, false};
    // Accepted values are gathered here first, so dial->feedback stays untouched if resolving the
    // layout throws.
    nlohmann::json shown = nlohmann::json::object();
    try {
        const DialLayoutCache::Layout& layout = keys.Layouts().Resolve(layoutName);
        for (auto entry = command.payload.begin(); entry != command.payload.end(); ++entry) {
            if (layout.itemKeys.count(entry.key()) != 0) {
                shown[entry.key()] = *entry;
            } else {
                NoteUnknownItem(outbox, *dial, layoutName, entry.key());
            }
        }
    } catch (const LayoutError& error) {
        // A strip without a usable layout shows nothing the plugin sends.
        if (!notes.layoutErrorSaid) {
            notes.layoutErrorSaid = true;
            log.Add(outbox, "deck",
                    "setFeedback for the dial in column " +
                        std::to_string(dial->profile.column + 1) + ": " + error.what() +
                        "; its values are dropped.");
        }
        return;
    }
    // With an empty payload, or only unknown items, nothing on the strip changed and no new frame
    // is needed.
    if (shown.empty()) return;
    dial_layouts::Merge(dial->feedback, shown);
    frames.Changed(*dial);
}

// The order of the checks matters. Repeats are dropped before the count is tested, so only a new
// name can use up the limit. With a limit of 8, the first eight distinct names get a line each,
// the ninth gets the closing line and sets the silenced flag, and a tenth returns at once. The
// list therefore never holds more than eight names.
void PluginCommandHandler::NoteUnknownItem(Outbox& outbox, PlacedKey& dial,
                                           const std::string& layoutName, const std::string& item) {
    PlacedKey::FeedbackNotes& notes = dial.feedbackNotes;
    if (notes.unknownItemsSilenced) return;
    for (const std::string& named : notes.unknownItemsNamed) {
        if (named == item) return;
    }
    const std::string where = "the layout \"" + layoutName + "\" of the dial in column " +
                              std::to_string(dial.profile.column + 1);
    if (notes.unknownItemsNamed.size() == kUnknownItemsNamed) {
        notes.unknownItemsSilenced = true;
        log.Add(outbox, "deck",
                "setFeedback names more items that " + where +
                    " does not have; their values are dropped and no more of them are named.");
        return;
    }
    notes.unknownItemsNamed.push_back(item);
    log.Add(outbox, "deck",
            "setFeedback names \"" + item + "\", which " + where + " does not have.");
}

void PluginCommandHandler::SetFeedbackLayout(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    const std::string layout = ReadStringMember(command.payload, "layout", "");
    try {
        // Called only for its exception: a layout that cannot be resolved leaves the dial's
        // current layout and values in place.
        keys.Layouts().Resolve(layout);
    } catch (const LayoutError& error) {
        log.Add(outbox, "deck", std::string("Ignored setFeedbackLayout: ") + error.what() + ".");
        return;
    }
    // A new layout starts blank: values meant for the old one's items mean nothing here.
    dial->layout = layout;
    // The feedback notes need no reset here, since SetFeedback compares the layout name and renews
    // them itself.
    dial->feedback = nlohmann::json::object();
    frames.Changed(*dial);
}

void PluginCommandHandler::SetTriggerDescription(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    nlohmann::json descriptions = nlohmann::json::object();
    for (const char* gesture : {"rotate", "push", "touch", "longTouch"}) {
        const auto text = command.payload.find(gesture);
        if (text != command.payload.end() && text->is_string()) descriptions[gesture] = *text;
    }
    // Replaces the whole set instead of merging. {"rotate": "Volume", "push": 3} leaves only the
    // rotate text, and an earlier push text is gone; an empty payload clears all four.
    dial->triggerDescription = descriptions;
    frames.Changed(*dial);
}
