// vorlane-deck: a stand-in for the host application on a machine without
// one. Wires the deck's parts together and runs them on one event thread.

#include <signal.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "AutomationConnection.h"
#include "BoundedJson.h"
#include "Deck.h"
#include "DeckOptions.h"
#include "DeckServer.h"
#include "HostEvents.h"
#include "PageToken.h"
#include "ParentFolder.h"
#include "PluginManifest.h"
#include "PluginSupervisor.h"
#include "Profile.h"
#include "SimulatorLauncher.h"
#include "Utf8Text.h"
#include "VorlaneWatcher.h"

namespace {

/// Of Vorlane's state the deck's panel shows as many shots a layer as keys can select, and
/// names whole up to 8 KiB: pointing at a name on the panel shows all of it.
const JsonBounds kShownState{automation::kMaxJsonDepth, 128, 8 * 1024};
/// A state longer than this is not read: some 1.3 million shots of short names.
constexpr std::size_t kLongestStateReply = std::size_t{64} << 20;

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.find_last_of('/'));
}

std::string Absolute(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

void Print(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    DeckOptionsResult parsed = ParseDeckOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.helpRequested ? std::cout : std::cerr) << parsed.message;
        return parsed.helpRequested ? 0 : 2;
    }
    DeckOptions options = *parsed.options;
    const std::string programFolder = ProgramFolder();
    if (options.profilePath.empty()) options.profilePath = DefaultProfilePath();
    if (options.webFolder.empty()) options.webFolder = programFolder + "/deck-web";
    if (options.simulatorProgram.empty()) options.simulatorProgram = programFolder + "/vorlane-sim";

    PluginManifest manifest;
    ProfileLoad profile;
    try {
        manifest = LoadPluginManifest(Absolute(options.pluginFolder));
        // The folder is looked at before anything in it is read or written.
        const std::string profileFolder = files::ParentFolder(options.profilePath);
        MakeFolders(profileFolder);
        CheckProfileFolder(profileFolder);
        profile = LoadProfile(options.profilePath);
    } catch (const std::exception& error) {
        std::cerr << "vorlane-deck: " << error.what() << "\n";
        return 2;
    }
    const std::string socketPath =
        options.socketPath.empty() ? automation::DefaultSocketPath() : options.socketPath;

    asio::io_context io;
    std::unique_ptr<SimulatorLauncher> launcher;
    std::unique_ptr<VorlaneWatcher> watcher;
    Deck::Hooks hooks;
    hooks.logLine = Print;
    hooks.startVorlane = [&] {
        launcher->Start();
        watcher->LookNow();
    };
    hooks.stopVorlane = [&] { watcher->RequestQuit(); };
    // A sleep the page asks for lasts a moment; the deck's server exists by the time it ends.
    asio::steady_timer wakeTimer(io);
    std::function<void()> wake;
    hooks.wakeLater = [&] {
        wakeTimer.expires_after(std::chrono::milliseconds(options.sleepMs));
        wakeTimer.async_wait([&](const asio::error_code& error) {
            if (!error && wake) wake();
        });
    };
    // The dials the plugin changes go to the pages once a frame.
    asio::steady_timer frameTimer(io);
    std::function<void()> frame;
    hooks.frameLater = [&] {
        frameTimer.expires_after(DialFrames::kFrame);
        frameTimer.async_wait([&](const asio::error_code& error) {
            if (!error && frame) frame();
        });
    };
    Deck deck(manifest, options.profilePath, std::move(profile.profile), hooks);

    // The token is kept beside the profile, so that tabs opened before a
    // restart go on working with the same keys.
    std::optional<PageToken::Kept> kept;
    try {
        kept = PageToken::LoadOrCreate(PageTokenPath(options.profilePath));
    } catch (const std::exception& error) {
        std::cerr << "vorlane-deck: " << error.what() << "\n";
        return 2;
    }
    const std::string tokenText = kept->token.Text();
    DeckServer server(io, deck, kept->token, Absolute(options.webFolder), manifest.folder);
    std::uint16_t port = 0;
    try {
        port = server.Listen(options.port);
    } catch (const std::exception& error) {
        std::cerr << "vorlane-deck: " << error.what() << "\n";
        return 2;
    }
    deck.SetPort(port);
    wake = [&] { server.Deliver(deck.Wake()); };
    frame = [&] { server.Deliver(deck.Frame()); };

    PluginSupervisor::Events pluginEvents;
    pluginEvents.launching = [&](const std::string& uuid, int processId) {
        deck.PluginLaunching(uuid, processId);
        // Which program and why: a folder can offer a Linux and a Windows program.
        server.Deliver(deck.Log("deck", "Started the plugin program " + manifest.program.path +
                                            " " + RunnerWords(manifest.program.runner) + " (pid " +
                                            std::to_string(processId) +
                                            "): " + manifest.program.reason + "."));
    };
    pluginEvents.exited = [&](int code, int delayMs, bool restarting) {
        server.Deliver(deck.PluginExited(code, delayMs, restarting));
    };
    pluginEvents.output = [&](const std::string& line) {
        server.Deliver(deck.Log("plugin output", line));
    };
    pluginEvents.failed = [&](const std::string& problem) {
        server.Deliver(deck.Log("deck", "ERROR: cannot start the plugin: " + problem));
    };
    // Each start of the plugin hears of the device as the deck plays it then.
    PluginSupervisor supervisor(
        io, manifest, [&deck] { return deck.PluginInfo(); }, options.restartDelayMs,
        options.socketPath, pluginEvents);

    launcher = std::make_unique<SimulatorLauncher>(
        io, options.simulatorProgram, options.showFile, options.socketPath,
        [&](const std::string& text) { server.Deliver(deck.Log("deck", text)); });

    // The watcher's thread alone uses this connection. What the panel shows of Vorlane is
    // kept within bounds as it is read: a show of half a million shots once took the deck
    // past a gigabyte, building each one before it could be left out.
    automation::ReplyReading reading;
    reading.longestReply = kLongestStateReply;
    reading.parse = [](std::string_view line) -> std::optional<automation::Reply> {
        std::optional<nlohmann::json> message = ParseBounded(line, kShownState);
        // As every client reads replies: a name that is not UTF-8 is shown with its bad
        // bytes replaced.
        if (!message && !IsValidUtf8(line)) {
            message = ParseBounded(WithBadUtf8Replaced(line), kShownState);
        }
        if (!message) return std::nullopt;
        return automation::ReplyFromMessage(std::move(*message));
    };
    automation::AutomationConnection vorlane(socketPath, automation::CallTimeout(), reading);
    watcher = std::make_unique<VorlaneWatcher>(
        [&vorlane](const std::string& operation, const nlohmann::json& arguments) {
            return vorlane.Call(std::string_view(operation), arguments);
        },
        [&vorlane] { vorlane.Close(); }, std::chrono::milliseconds(options.watchIntervalMs),
        [&](bool answering, const nlohmann::json& state) {
            asio::post(io, [&, answering, state] {
                server.Deliver(deck.VorlaneObserved({answering, state}));
            });
        });

    Print("vorlane-deck: hosting " + manifest.name + " from " + manifest.folder);
    Print("vorlane-deck: keys are kept in " + options.profilePath);
    // The one place the token is shown: whoever can read this may use the deck.
    // In the fragment, which browsers never send to any server.
    Print("vorlane-deck: open http://127.0.0.1:" + std::to_string(port) + "/#token=" + tokenText);
    if (!kept->notice.empty()) {
        server.Deliver(deck.Log("deck", kept->notice));
    }
    if (!profile.notice.empty()) {
        server.Deliver(deck.Log("deck", profile.notice));
    }
    supervisor.Start(port);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    asio::steady_timer finish(io);
    signals.async_wait([&](const asio::error_code& error, int) {
        if (error) return;
        server.Deliver(deck.Log("deck", "Shutting down."));
        supervisor.Shutdown();
        wakeTimer.cancel();
        frameTimer.cancel();
        launcher->Stop();
        server.Shutdown();
        // Close frames are written by the event loop: give them a moment.
        finish.expires_after(std::chrono::milliseconds(200));
        finish.async_wait([&](const asio::error_code&) { io.stop(); });
    });
    io.run();
    watcher.reset();
    return 0;
}
