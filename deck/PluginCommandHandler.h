#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginLink.h"

/// Carries out the commands the plugin sends, as the host would: each
/// command's "event" picks one operation from a table, and the operation
/// works on the key the command's "context" names. A command the deck does
/// not offer, or a message that is no command, is named in the log.
class PluginCommandHandler {
public:
    PluginCommandHandler(KeyPad& keys, PluginLink& plugin, DeckLog& log);

    /// One text message from the plugin.
    Outbox Receive(const std::string& text);

private:
    /// What an operation gets of a command.
    struct Command {
        std::string event;
        std::string context;
        nlohmann::json payload;
        /// The key "context" names; null when there is none.
        PlacedKey* key = nullptr;
    };
    using Operation = void (PluginCommandHandler::*)(Outbox& outbox, const Command& command);
    struct Route {
        const char* event;
        /// The plugin may still address keys that were removed (it keeps
        /// their records); such commands have nowhere to go and are dropped
        /// quietly before their operation runs.
        bool forKey;
        Operation call;
    };
    /// Which command runs which operation.
    static const Route kRoutes[];

    void LogMessage(Outbox& outbox, const Command& command);
    void SetTitle(Outbox& outbox, const Command& command);
    void SetImage(Outbox& outbox, const Command& command);
    void SetState(Outbox& outbox, const Command& command);
    void SetSettings(Outbox& outbox, const Command& command);
    void GetSettings(Outbox& outbox, const Command& command);
    void SendToPropertyInspector(Outbox& outbox, const Command& command);
    void ShowOk(Outbox& outbox, const Command& command);
    void ShowAlert(Outbox& outbox, const Command& command);
    // Dials' touch strip (see DialLayouts).
    void SetFeedback(Outbox& outbox, const Command& command);
    void SetFeedbackLayout(Outbox& outbox, const Command& command);
    void SetTriggerDescription(Outbox& outbox, const Command& command);
    /// The dial the command names; null (and a log line) when it names a key.
    PlacedKey* Dial(Outbox& outbox, const Command& command);

    KeyPad& keys;
    PluginLink& plugin;
    DeckLog& log;
};
