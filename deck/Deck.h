#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "DialFrames.h"
#include "InspectorMessageHandler.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PageRequestHandler.h"
#include "PluginCommandHandler.h"
#include "PluginLink.h"
#include "PluginManifest.h"
#include "Profile.h"
#include "SystemSleep.h"
#include "VorlaneStatus.h"

/// The virtual deck's state and rules, behind the one face the server talks
/// to. It owns no socket and no thread: the server calls it on its one event
/// thread and delivers the Outbox each call returns, so the rules can be
/// followed without any network in between.
///
/// Its parts, each with one job: the log; the keys (KeyPad), saved to the
/// profile; the plugin program's state and the way to it (PluginLink); what
/// the deck last saw of Vorlane (VorlaneStatus); and one handler each for the
/// messages of the plugin, of settings pages and of deck pages, which route
/// every message by a table.
class Deck {
public:
    struct Hooks {
        /// Each log line as it is added (the deck prints them too).
        std::function<void(const std::string& line)> logLine;
        std::function<void()> startVorlane;
        std::function<void()> stopVorlane;
        /// Calls Wake after the moment a sleep lasts.
        std::function<void()> wakeLater;
        /// Calls Frame after DialFrames::kFrame.
        std::function<void()> frameLater;
    };

    Deck(PluginManifest manifest, std::string profilePath, Profile profile, Hooks hooks);
    // The parts hold references to each other.
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    /// The port pages and the plugin reach the deck on, known once listening.
    void SetPort(std::uint16_t port);
    std::uint16_t Port() const { return port; }
    const PluginManifest& Manifest() const { return manifest; }

    // The plugin program.
    /// A new launch gets a fresh identifier; only that one may register.
    void PluginLaunching(const std::string& instanceUuid, int processId);
    bool AcceptsPluginRegistration(const std::string& uuid) const;
    /// The "-info" text a plugin is started with: the host, the device as the deck plays
    /// it now, the plugin.
    std::string PluginInfo() const;
    /// The process of the latest launch; only it may register.
    int PluginProcessId() const { return plugin.ProcessId(); }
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
    /// The "hello" a page gets when it connects: everything it shows.
    nlohmann::json PageSnapshot() const;
    Outbox FromPage(const std::string& text);

    /// Ends a sleep the page asked for (see SystemSleep).
    Outbox Wake();
    /// The frame is up: the dials the plugin changed since the last one (see DialFrames).
    Outbox Frame();

    Outbox VorlaneObserved(const VorlaneView& view);
    Outbox Log(const std::string& source, const std::string& text);

private:
    PluginManifest manifest;
    std::uint16_t port = 0;
    DeckLog log;
    PluginLink plugin;
    KeyPad keys;
    VorlaneStatus vorlane;
    DialFrames dialFrames;
    PluginCommandHandler pluginCommands;
    SystemSleep sleep;
    InspectorMessageHandler inspectorMessages;
    PageRequestHandler pageRequests;
};
