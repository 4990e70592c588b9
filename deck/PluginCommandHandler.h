#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "DialFrames.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginLink.h"

/// Carries out the commands the plugin sends, as the host would: each
/// command's "event" picks one operation from a table, and the operation
/// works on the key the command's "context" names. A command the deck does
/// not offer, or a message that is no command, is named in the log. What a
/// command changes on a dial reaches the pages with the next frame (DialFrames).
class PluginCommandHandler {
public:
    /// At most this many distinct item names a layout lacks are named in the log for one
    /// dial and layout; after them the log says once that no more are named.
    static constexpr std::size_t kUnknownItemsNamed = 8;

    PluginCommandHandler(KeyPad& keys, PluginLink& plugin, DeckLog& log, DialFrames& dialFrames);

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
    /// The pages are told what `key` shows now: a key at once, a dial with the next frame.
    void Show(Outbox& outbox, const PlacedKey& key);
    /// Names `item`, which the layout `layoutName` of `dial` lacks, in the log unless it
    /// was named before or too many were.
    void NoteUnknownItem(Outbox& outbox, PlacedKey& dial, const std::string& layoutName,
                         const std::string& item);

    KeyPad& keys;
    PluginLink& plugin;
    DeckLog& log;
    DialFrames& frames;
};
