#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "DeckLog.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginCommandHandler.h"
#include "PluginLink.h"

/// The computer going to sleep and waking up, played on demand so that a plugin's
/// answer to "systemDidWakeUp" can be watched: asleep, the device loses what its keys
/// showed (every key goes blank, and the deck forgets the pictures and titles the plugin
/// sent), and the plugin's messages wait, as a sleeping computer runs nothing. Awake,
/// the keys show their actions' own pictures, the waiting messages are handled in order,
/// and the plugin is told "systemDidWakeUp", so whatever a key shows beyond its own
/// picture is what the plugin sent again.
///
/// Owns no timer: `Sleep` asks the `wakeLater` hook to call `Wake` after a moment.
class SystemSleep {
public:
    /// Messages held beyond this many, or beyond this many bytes, are dropped (and
    /// counted): a moment of sleep holds a few, a plugin that floods the deck should not
    /// grow the deck without bound. A plugin's message may be 8 MiB, so the count alone
    /// would let a thousand of them hold 8 GiB; the bytes hold every key's picture of the
    /// largest device many times over.
    static constexpr std::size_t kMaximumHeld = 1000;
    static constexpr std::size_t kMaximumHeldBytes = 16 * 1024 * 1024;

    SystemSleep(KeyPad& keys, PluginLink& plugin, PluginCommandHandler& pluginCommands,
                DeckLog& log, std::function<void()> wakeLater);

    bool Asleep() const { return asleep; }
    /// Blanks every key and holds the plugin's messages until `Wake`; does nothing when
    /// already asleep.
    void Sleep(Outbox& outbox);
    /// Holds a message from the plugin while asleep: true when held, false when awake
    /// (the caller handles it now).
    bool Hold(const std::string& text);
    /// Shows the keys again, handles the held messages and sends "systemDidWakeUp".
    void Wake(Outbox& outbox);

private:
    void Tell(Outbox& outbox) const;

    KeyPad& keys;
    PluginLink& plugin;
    PluginCommandHandler& pluginCommands;
    DeckLog& log;
    std::function<void()> wakeLater;
    bool asleep = false;
    /// The plugin's messages that arrived while asleep, oldest first.
    std::vector<std::string> held;
    /// The bytes of the messages in `held`.
    std::size_t heldBytes = 0;
    std::size_t dropped = 0;
};
