#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Deck.h"
#include "DeckProcess.h"

// The deck's rules followed without a socket: a real Deck hosting the echo
// plugin's manifest, its profile in a temporary folder, and helpers that pick
// messages out of the Outbox each call returns.

/// The messages of `outbox` that go to the plugin.
std::vector<nlohmann::json> ToPlugin(const Outbox& outbox);
/// The messages of `outbox` that go to the settings pages of `context`.
std::vector<nlohmann::json> ToInspectors(const Outbox& outbox, const std::string& context);
/// The messages of `outbox` that go to the deck pages, of one "type" when given.
std::vector<nlohmann::json> ToPages(const Outbox& outbox, const std::string& type = "");
/// The texts of the log lines in `outbox`.
std::vector<std::string> LogTexts(const Outbox& outbox);
/// The "event" of every message to the plugin, in order.
std::vector<std::string> PluginEvents(const Outbox& outbox);

/// The echo plugin's manifest, read from its fixture folder.
PluginManifest EchoManifest();

/// A Deck as vorlane-deck builds it, minus the server and the programs.
class InProcessDeck {
public:
    static constexpr const char* kEchoKey = "net.example.echo.key";
    static constexpr const char* kPlainKey = "net.example.echo.plain";

    /// `profileText`, when given, is the profile the deck starts with.
    explicit InProcessDeck(const std::string& profileText = "");

    /// Launches and registers a plugin instance; returns what its registration caused.
    Outbox ConnectPlugin(int processId = 4242);
    /// Places a key as the page does; returns the new key's context.
    std::string Place(int column, int row, const std::string& action,
                      const nlohmann::json& settings = nlohmann::json::object());
    /// The profile as it is on disk now.
    Profile SavedProfile() const;

    Outbox FromPlugin(const nlohmann::json& message) { return deck->FromPlugin(message.dump()); }
    /// What the plugin's message caused, then what the next frame sends of the dials.
    Outbox FromPluginThenFrame(const nlohmann::json& message) {
        Outbox outbox = FromPlugin(message);
        const Outbox frame = deck->Frame();
        outbox.insert(outbox.end(), frame.begin(), frame.end());
        return outbox;
    }
    Outbox FromPage(const nlohmann::json& message) { return deck->FromPage(message.dump()); }
    Outbox FromInspector(const std::string& context, const nlohmann::json& message) {
        return deck->FromInspector(context, message.dump());
    }

    TemporaryFolder folder;
    std::string profilePath;
    /// What the deck printed, one entry per log line.
    std::vector<std::string> printed;
    int vorlaneStarts = 0;
    int vorlaneStops = 0;
    /// Sleeps that asked to be woken later.
    int wakesAsked = 0;
    /// Dial changes that asked for a frame.
    int framesAsked = 0;
    std::unique_ptr<Deck> deck;
};
