#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "DeviceModel.h"
#include "FloodWatch.h"
#include "Outbox.h"
#include "PluginManifest.h"

struct PlacedKey;

/// The deck's side of the plugin program: which launch may register, whether
/// its connection is up, what the deck page shows about it, and the one way
/// messages reach it (nothing is sent while no plugin is connected).
class PluginLink {
public:
    /// More messages a second than a plugin repainting every key of the deck
    /// many times over would send.
    static constexpr std::size_t kMessagesPerSecond = 100;

    PluginLink(const PluginManifest& manifest, DeckLog& log);

    /// A new launch gets a fresh identifier; only that one may register.
    void Launching(const std::string& instanceUuid, int processId);
    bool AcceptsRegistration(const std::string& uuid) const;
    /// The process of the latest launch; only it may register.
    int ProcessId() const { return processId; }
    bool Connected() const { return connected; }

    /// The connection of instance `uuid` registered: logs it and greets the
    /// plugin with the device, playing `model`. The caller announces the keys, then calls
    /// Changed.
    void Registered(Outbox& outbox, const std::string& uuid, const DeviceModel& model);
    /// False when the connection was not the registered one (a late close of
    /// an earlier instance's connection), which changes nothing.
    bool Disconnected(Outbox& outbox, const std::string& uuid);
    void Exited(Outbox& outbox, int exitCode, int restartDelayMs, bool restarting);
    /// Counts one message from the plugin; logs the start of a flood.
    void NoteMessage(Outbox& outbox);

    /// Queues `message` for the plugin when one is connected.
    void Send(Outbox& outbox, nlohmann::json message);
    /// Queues the key event `event` ("willAppear", "keyDown", ...) for `key`,
    /// unless the plugin does not offer the key's action: it would not know the key.
    void SendKeyEvent(Outbox& outbox, const std::string& event, const PlacedKey& key);
    /// What the deck page shows about the plugin.
    nlohmann::json View() const;
    /// Tells the deck pages the plugin's state changed.
    void Changed(Outbox& outbox) const;

private:
    const PluginManifest& manifest;
    DeckLog& log;
    std::string instanceUuid;
    int processId = 0;
    bool running = false;
    /// The instance whose connection is registered; empty while none is.
    std::string connectedInstance;
    bool connected = false;
    std::string status = "starting";
    std::string detail;
    int restarts = 0;
    int restartDelayMs = 0;
    /// Watches the rate of the plugin's messages, so a plugin that floods the
    /// deck shows up in the log once per flood rather than going unnoticed.
    FloodWatch flood;
};
