#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TemporaryFolder.h"

/// How a test deck is started besides its plugin folder and profile.
struct DeckTuning {
    /// Automation socket for the deck and its plugin; empty: a path nobody serves.
    std::string socketPath;
    int restartDelayMs = 300;
    int watchIntervalMs = 200;
    std::vector<std::string> extraArguments;
    /// A program that runs the deck (its arguments first), such as prlimit.
    std::vector<std::string> launcher;
    /// Set on top of the test's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

/// The real vorlane-deck as a child process, for tests.
///
/// Starts the program with the given plugin folder, profile and automation
/// socket, and waits (up to 20 s) for the line that gives its address and
/// the page's token; the constructor throws when that line does not come. Restarts and watching
/// are fast by default so tests do not wait long. The destructor stops the
/// deck with SIGINT and, failing that, the ChildProcess kills it.
///
///     DeckProcess deck(EchoPluginFolder(), folder / "profile.json");
///     DeckPeer page(deck);
class DeckProcess {
public:
    DeckProcess(const std::string& pluginFolder, const std::string& profilePath,
                DeckTuning tuning = DeckTuning());
    ~DeckProcess();

    DeckProcess(const DeckProcess&) = delete;
    DeckProcess& operator=(const DeckProcess&) = delete;

    int Port() const { return port; }
    /// The secret of the printed address ("#token=...").
    const std::string& Token() const { return token; }
    ChildProcess& Process() { return *process; }
    /// SIGINT, then the exit code (nullopt when it did not end within 20 s).
    std::optional<int> Stop();

private:
    int port = 0;
    std::string token;
    /// The running deck.
    std::unique_ptr<ChildProcess> process;
};

/// The JavaScript plugin folder used to watch what the deck sends.
std::string EchoPluginFolder();

/// A value from /proc/<pid>/status, such as VmRSS or VmHWM, in kilobytes; -1 when absent.
long ProcessStatus(pid_t pid, const std::string& field);
/// How many descriptors process `pid` has open.
std::size_t OpenDescriptors(pid_t pid);

/// The whole content of a file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
