/*
 * Handles what a plugin's settings page does: opening, closing and sending messages. Each call
 * names the key by its context, and nothing is sent when KeyPad finds no such key. Receive parses
 * the text and picks an operation from kRoutes, which gets the key and the payload. What results
 * is returned as an Outbox for the caller to deliver.
 */
#include "InspectorMessageHandler.h"

#include "HostEvents.h"
#include "IncomingMessage.h"
#include "JsonMembers.h"

const InspectorMessageHandler::Route InspectorMessageHandler::kRoutes[] = {
    {"setSettings", &InspectorMessageHandler::SetSettings},
    {"getSettings", &InspectorMessageHandler::GetSettings},
    {"sendToPlugin", &InspectorMessageHandler::SendToPlugin},
    {"logMessage", &InspectorMessageHandler::LogMessage},
};

InspectorMessageHandler::InspectorMessageHandler(KeyPad& keyPad, PluginLink& pluginLink,
                                                 DeckLog& deckLog)
    : keys(keyPad), plugin(pluginLink), log(deckLog) {}

Outbox InspectorMessageHandler::Opened(const std::string& context) {
    return TellPlugin("propertyInspectorDidAppear", context);
}

Outbox InspectorMessageHandler::Closed(const std::string& context) {
    return TellPlugin("propertyInspectorDidDisappear", context);
}

Outbox InspectorMessageHandler::TellPlugin(const char* event, const std::string& context) {
    Outbox outbox;
    if (const PlacedKey* key = keys.Find(context)) {
        plugin.Send(outbox, host_events::InspectorEvent(event, key->profile));
    }
    return outbox;
}

Outbox InspectorMessageHandler::Receive(const std::string& context, const std::string& text) {
    Outbox outbox;
    auto message = ParseMessageObject(text);
    PlacedKey* key = keys.Find(context);
    // The key comes from the `context` argument alone; a context written inside the message is not
    // read, so a page acts on its own key only.
    if (!message || key == nullptr) {
        return outbox;
    }
    const std::string event = ReadStringMember(*message, "event", "");
    // An event that is not in the table falls through and yields an empty Outbox.
    for (const Route& route : kRoutes) {
        if (event == route.event) {
            (this->*route.call)(outbox, *key, ReadPayload(*message));
            break;
        }
    }
    return outbox;
}

void InspectorMessageHandler::SetSettings(Outbox& outbox, PlacedKey& key,
                                          const nlohmann::json& payload) {
    if (!payload.is_object()) {
        log.Add(outbox, "deck", "Ignored settings from a settings page that are not an object.");
        return;
    }
    // Storing comes first because the event below is built from key.profile and should carry the
    // new settings.
    keys.StoreSettings(outbox, key, payload, "settingsPage");
    plugin.Send(outbox, host_events::KeyEvent("didReceiveSettings", key.profile, key.state));
}

void InspectorMessageHandler::GetSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json&) {
    // The answer goes to the settings pages under this key's context; the plugin is not told.
    outbox.push_back({Outgoing::To::Inspectors, key.profile.context,
                      host_events::KeyEvent("didReceiveSettings", key.profile, key.state)});
}

void InspectorMessageHandler::SendToPlugin(Outbox& outbox, PlacedKey& key,
                                           const nlohmann::json& payload) {
    // The payload is passed on whatever its type, and is null when the message had none; action
    // and context are taken from the stored key.
    plugin.Send(outbox, {{"event", "sendToPlugin"},
                         {"action", key.profile.action},
                         {"context", key.profile.context},
                         {"device", host_events::kDeviceId},
                         {"payload", payload}});
}

void InspectorMessageHandler::LogMessage(Outbox& outbox, PlacedKey&,
                                         const nlohmann::json& payload) {
    const std::string line = ReadStringMember(payload, "message", "");
    if (!line.empty()) {
        log.Add(outbox, "settings page", line);
    }
}
