/*
 * Turns one text message from the plugin into changes to the placed keys and a list of outgoing
 * messages. Receive parses the text, looks its event up in kRoutes, finds the key its context
 * names and calls the operation through a member pointer. Operations change the key in the shared
 * KeyPad and append what the pages, the inspectors or the plugin must hear to the Outbox, which
 * Receive returns to its caller. The dial operations first go through Dial, which refuses ordinary
 * keys and payloads that are not objects.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It is case-sensitive: "data:image/png;base64,..." passes, "DATA:image/png" does not.
    return image.rfind("data:image/", 0) == 0;
}

}  // namespace

// The second column is a promise to the operation: with true, Receive runs it only when
// command.key is set, so it may dereference the key unchecked. LogMessage has false and must not
// touch the key, which may be null there.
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

PluginCommandHandler::PluginCommandHandler(KeyPad& keyPad, PluginLink& pluginLink, DeckLog& deckLog)
    : keys(keyPad), plugin(pluginLink), log(deckLog) {}

Outbox PluginCommandHandler::Receive(const std::string& text) {
    Outbox outbox;
    // Counted before parsing, so malformed and unknown messages add to the flood rate too.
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
            command.key = keys.Find(command.context);
            if (!route.forKey || command.key != nullptr) {
                (this->*route.call)(outbox, command);
            }
            // Returns even when the operation was skipped; otherwise a known command for a removed
            // key would be logged below as one the deck does not offer.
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
    // A missing title reads as empty, so setTitle without one clears the title stored before.
    command.key->title = ReadStringMember(command.payload, "title", "");
    keys.Changed(outbox, *command.key);
}

void PluginCommandHandler::SetImage(Outbox& outbox, const Command& command) {
    const std::string image = ReadStringMember(command.payload, "image", "");
    // An empty image, which a missing member also gives, is stored too and takes the previous
    // image off the key. A refused image leaves the key as it was.
    if (image.empty() || IsImageDataUrl(image)) {
        command.key->image = image;
        keys.Changed(outbox, *command.key);
    } else {
        log.Add(outbox, "deck", "Ignored setImage with an image that is not a data URL.");
    }
}

void PluginCommandHandler::SetState(Outbox& outbox, const Command& command) {
    if (!command.payload.is_object()) {
        return;
    }
    // A payload object without a usable state sets state 0 rather than keeping the current one.
    command.key->state = ReadIndexMember(command.payload, "state", 2).value_or(0);
    keys.Changed(outbox, *command.key);
}

void PluginCommandHandler::SetSettings(Outbox& outbox, const Command& command) {
    if (!command.payload.is_object()) {
        log.Add(outbox, "deck", "Ignored setSettings whose settings are not an object.");
        return;
    }
    // Settings go to the key's open page, never back to the plugin.
    PlacedKey& key = *command.key;
    // Stored before the event is built, so that KeyEvent reads the key as StoreSettings leaves it.
    keys.StoreSettings(outbox, key, command.payload);
    outbox.push_back({Outgoing::To::Inspectors, command.context,
                      host_events::KeyEvent("didReceiveSettings", key.profile, key.state)});
}

void PluginCommandHandler::GetSettings(Outbox& outbox, const Command& command) {
    const PlacedKey& key = *command.key;
    plugin.Send(outbox, host_events::KeyEvent("didReceiveSettings", key.profile, key.state));
}

void PluginCommandHandler::SendToPropertyInspector(Outbox& outbox, const Command& command) {
    // The payload is passed on as it came, whatever its JSON type. The action comes from the key's
    // own profile, not from the message.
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
    // Rows and columns count from 0 in the profile and from 1 in the log: row 0, column 2 reads as
    // "row 1, column 3".
    log.Add(outbox, "deck",
            "The plugin showed an alert on the key at row " + std::to_string(key.row + 1) +
                ", column " + std::to_string(key.column + 1) + " (" + key.action + ").");
}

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

void PluginCommandHandler::SetFeedback(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    // Checked against the layout the strip shows now, as the host draws only its items.
    const nlohmann::json view = page_messages::DialView(*dial, keys.Manifest());
    const std::string where = "the dial in column " + std::to_string(dial->profile.column + 1);
    // Only a view without layoutError is asked for its layout and layoutName, because operator[]
    // on a const json requires the member to exist.
    if (view.contains("layoutError")) {
        log.Add(outbox, "deck",
                "setFeedback for " + where + ": " + view["layoutError"].get<std::string>() + ".");
    } else {
        for (const std::string& key : dial_layouts::UnknownKeys(view["layout"], command.payload)) {
            log.Add(outbox, "deck",
                    "setFeedback names \"" + key + "\", which the layout \"" +
                        view["layoutName"].get<std::string>() + "\" of " + where +
                        " does not have.");
        }
    }
    // The merge runs even after a layout error or unknown names, since the lines above only warn.
    // It comes after the view was taken, so that view does not hold these values.
    dial_layouts::Merge(dial->feedback, command.payload);
    keys.DialChanged(outbox, *dial);
}

void PluginCommandHandler::SetFeedbackLayout(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    const std::string layout = ReadStringMember(command.payload, "layout", "");
    try {
        // Called only for its exception; the result is dropped. It has to come before the
        // assignments below, so that a refused layout leaves the dial's current layout and
        // feedback standing.
        dial_layouts::Resolve(keys.Manifest(), layout);
    } catch (const LayoutError& error) {
        log.Add(outbox, "deck", std::string("Ignored setFeedbackLayout: ") + error.what() + ".");
        return;
    }
    // A new layout starts blank: values meant for the old one's items mean nothing here.
    dial->layout = layout;
    dial->feedback = nlohmann::json::object();
    keys.DialChanged(outbox, *dial);
}

void PluginCommandHandler::SetTriggerDescription(Outbox& outbox, const Command& command) {
    PlacedKey* dial = Dial(outbox, command);
    if (dial == nullptr) return;
    // Built afresh, so gestures the payload leaves out lose their earlier text. For example,
    // {"rotate": "Volume", "push": 5} leaves only rotate, since a value that is not a string is
    // skipped.
    nlohmann::json descriptions = nlohmann::json::object();
    for (const char* gesture : {"rotate", "push", "touch", "longTouch"}) {
        const auto text = command.payload.find(gesture);
        if (text != command.payload.end() && text->is_string()) descriptions[gesture] = *text;
    }
    dial->triggerDescription = descriptions;
    keys.DialChanged(outbox, *dial);
}
