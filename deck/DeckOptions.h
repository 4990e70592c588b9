#pragma once

#include <optional>
#include <string>
#include <vector>

/// What the virtual deck was asked to do on its command line.
struct DeckOptions {
    std::string pluginFolder;
    /// Empty until resolved: the default lives under the user's configuration folder.
    std::string profilePath;
    /// 0 lets the system choose a free port.
    int port = 0;
    int restartDelayMs = 1000;
    /// How often the deck asks whether Vorlane answers and reads its state.
    int watchIntervalMs = 500;
    /// How long a sleep the page asks for lasts: about one polling cycle of the plugin, so
    /// that a message it sends meanwhile really waits.
    int sleepMs = 1000;
    std::string simulatorProgram;
    std::string showFile;
    /// Overrides the automation socket for the deck, the simulators it starts and the plugin.
    std::string socketPath;
    std::string webFolder;
};

struct DeckOptionsResult {
    std::optional<DeckOptions> options;
    /// Set when the command line was refused, or when help was asked for.
    std::string message;
    bool helpRequested = false;
};

/// Reads the command line (program name excluded). Pure: touches no file.
DeckOptionsResult ParseDeckOptions(const std::vector<std::string>& arguments);

/// The usage text printed for --help and after a refused command line.
std::string DeckUsage();

/// $XDG_CONFIG_HOME/vorlane-deck/profile.json, else ~/.config/vorlane-deck/profile.json.
std::string DefaultProfilePath();

/// Where the page token is kept for the profile at `profilePath`: beside it,
/// named after it with ".token" added.
std::string PageTokenPath(const std::string& profilePath);
