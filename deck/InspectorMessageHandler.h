#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginLink.h"

/// The settings pages' side of the deck: tells the plugin when a key's page
/// opens and closes, and carries out what a page sends. Each message's
/// "event" picks one operation from a table; a page speaks for the key it
/// was opened for, whatever context it names, and messages the deck does not
/// know are dropped.
class InspectorMessageHandler {
public:
    InspectorMessageHandler(KeyPad& keys, PluginLink& plugin, DeckLog& log);

    Outbox Opened(const std::string& context);
    Outbox Closed(const std::string& context);
    /// One text message from the settings page open for the key `context`.
    Outbox Receive(const std::string& context, const std::string& text);

private:
    using Operation = void (InspectorMessageHandler::*)(Outbox& outbox, PlacedKey& key,
                                                        const nlohmann::json& payload);
    struct Route {
        const char* event;
        Operation call;
    };
    /// Which message runs which operation.
    static const Route kRoutes[];

    /// The plugin hears that the page of key `context` appeared or went.
    Outbox TellPlugin(const char* event, const std::string& context);

    void SetSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& payload);
    void GetSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& payload);
    void SendToPlugin(Outbox& outbox, PlacedKey& key, const nlohmann::json& payload);
    void LogMessage(Outbox& outbox, PlacedKey& key, const nlohmann::json& payload);

    KeyPad& keys;
    PluginLink& plugin;
    DeckLog& log;
};
