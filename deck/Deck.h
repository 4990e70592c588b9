#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FloodWatch.h"
#include "PluginManifest.h"
#include "Profile.h"

/// A message the deck wants delivered; the server decides how.
struct Outgoing {
    enum class To {
        Plugin,
        /// Every settings page open for `context`.
        Inspectors,
        /// Every open deck page.
        Pages,
    };
    To to;
    std::string context;
    nlohmann::json message;
};
using Outbox = std::vector<Outgoing>;

/// What the deck knows about Vorlane from its last look.
struct VorlaneView {
    bool answering = false;
    /// The simulator's own account (sim.State), null when it could not be read.
    nlohmann::json state;
};

/// The virtual deck's state and rules: which key holds which action, what
/// the plugin drew on it, which settings it keeps, and which messages every
/// event causes. It owns no socket and no thread: the server calls it on its
/// one event thread and delivers the Outbox each call returns, so the rules
/// can be followed without any network in between.
class Deck {
public:
    struct Hooks {
        /// Each log line as it is added (the deck prints them too).
        std::function<void(const std::string& line)> logLine;
        std::function<void()> startVorlane;
        std::function<void()> stopVorlane;
    };

    Deck(PluginManifest manifest, std::string profilePath, Profile profile, Hooks hooks);

    /// The port pages and the plugin reach the deck on, known once listening.
    void SetPort(std::uint16_t port);
    std::uint16_t Port() const { return port; }
    const PluginManifest& Manifest() const { return manifest; }

    // The plugin program.
    /// A new launch gets a fresh identifier; only that one may register.
    void PluginLaunching(const std::string& instanceUuid, int processId);
    bool AcceptsPluginRegistration(const std::string& uuid) const;
    /// The process of the latest launch; only it may register.
    int PluginProcessId() const { return pluginProcessId; }
    /// The connection of plugin instance `uuid` registered, or closed. A late
    /// close of an earlier instance's connection changes nothing.
    Outbox PluginRegistered(const std::string& uuid);
    Outbox PluginDisconnected(const std::string& uuid);
    Outbox PluginExited(int exitCode, int restartDelayMs, bool restarting);
    Outbox FromPlugin(const std::string& text);

    // Settings pages.
    bool HasKey(const std::string& context) const;
    Outbox InspectorOpened(const std::string& context);
    Outbox InspectorClosed(const std::string& context);
    Outbox FromInspector(const std::string& context, const std::string& text);

    // Deck pages.
    nlohmann::json PageSnapshot() const;
    Outbox FromPage(const std::string& text);

    Outbox VorlaneObserved(const VorlaneView& view);
    Outbox Log(const std::string& source, const std::string& text);

private:
    /// A placed key and what the plugin last showed on it.
    struct Key {
        ProfileKey profile;
        std::string title;
        /// Data URL from setImage; empty shows the action's own image.
        std::string image;
        int state = 0;
    };

    Key* FindKey(const std::string& context);
    const Key* FindKey(const std::string& context) const;
    std::optional<Key>& Slot(int column, int row);
    nlohmann::json KeyView(const Key& key) const;
    nlohmann::json EmptyKeyView(int column, int row) const;
    nlohmann::json PluginView() const;
    nlohmann::json VorlaneJson() const;
    void SaveKeys(Outbox& outbox);
    void AddLog(Outbox& outbox, const std::string& source, const std::string& text);
    /// `changedBy` names who changed the key when a deck page may want to
    /// know ("settingsPage": the operator, through the key's settings page).
    void KeyChanged(Outbox& outbox, const Key& key, const std::string& changedBy = "");
    /// Stores new settings and tells the deck pages; false when nothing changed.
    bool StoreSettings(Outbox& outbox, Key& key, const nlohmann::json& settings,
                       const std::string& changedBy = "");
    void NotePluginMessage(Outbox& outbox);
    void SlotCleared(Outbox& outbox, int column, int row);
    void SendToPlugin(Outbox& outbox, nlohmann::json message);
    void Place(Outbox& outbox, int column, int row, const std::string& action,
               const nlohmann::json& settings);
    void SettingsFromPage(Outbox& outbox, const nlohmann::json& message, int column, int row);
    void Remove(Outbox& outbox, int column, int row);
    void Move(Outbox& outbox, int fromColumn, int fromRow, int toColumn, int toRow);
    void Press(Outbox& outbox, int column, int row, bool down);
    std::string ApplicationName() const;

    PluginManifest manifest;
    std::string profilePath;
    Hooks hooks;
    std::uint16_t port = 0;
    /// The 15 key slots, row by row.
    std::array<std::optional<Key>, Profile::kColumns * Profile::kRows> slots;
    std::string pluginInstanceUuid;
    int pluginProcessId = 0;
    bool pluginRunning = false;
    /// The instance whose connection is registered; empty while none is.
    std::string connectedInstance;
    bool pluginConnected = false;
    std::string pluginStatus = "starting";
    std::string pluginDetail;
    int pluginRestarts = 0;
    int restartDelayMs = 0;
    /// Watches the rate of the plugin's messages, so a plugin that floods the
    /// deck shows up in the log once per flood rather than going unnoticed.
    FloodWatch pluginFlood;
    VorlaneView vorlane;
    bool vorlaneSeen = false;
    /// The most recent log lines, replayed to a page that opens.
    std::deque<nlohmann::json> log;
};
