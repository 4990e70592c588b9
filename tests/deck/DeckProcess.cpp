/*
 * Starts the deck as a child process, learns its port and token from its output and ends it again.
 * The constructor polls until the address line is there or throws, so a finished object has an
 * address that DeckPeer can connect to. Stop may be called by a test and runs again from the
 * destructor, where an ended process is left alone. The free functions read a process's figures
 * from /proc and handle whole files.
 */
#include "DeckProcess.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "BuildPaths.h"

DeckProcess::DeckProcess(const std::string& pluginFolder, const std::string& profilePath,
                         DeckTuning options) {
    ChildProcess::Options launch;
    launch.program = build_paths::DeckProgram();
    launch.arguments = {
        "--plugin",
        pluginFolder,
        "--profile",
        profilePath,
        "--socket",
        options.socketPath.empty() ? profilePath + ".nobody.sock" : options.socketPath,
        "--restart-delay-ms",
        std::to_string(options.restartDelayMs),
        "--watch-interval-ms",
        std::to_string(options.watchIntervalMs)};
    launch.arguments.insert(launch.arguments.end(), options.extraArguments.begin(),
                            options.extraArguments.end());
    if (!options.launcher.empty()) {
        // The deck's path goes in first because the next insert puts the launcher's arguments
        // ahead of it. With launcher {"prlimit", "--nofile=64"} the program is prlimit and its
        // arguments are --nofile=64, the deck's path and the deck's own arguments.
        launch.arguments.insert(launch.arguments.begin(), launch.program);
        launch.arguments.insert(launch.arguments.begin(), options.launcher.begin() + 1,
                                options.launcher.end());
        launch.program = options.launcher.front();
    }
    launch.environment = options.environment;
    process = std::make_unique<ChildProcess>(launch);
    const std::string marker = "open http://127.0.0.1:";
    const std::string tokenMarker = "/#token=";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string output = process->Stdout();
        const auto found = output.find(marker);
        // The line counts only once its newline is there; a half-written one could give a cut port
        // or token.
        const auto end = found == std::string::npos ? found : output.find('\n', found);
        if (end != std::string::npos) {
            const std::string address =
                output.substr(found + marker.size(), end - found - marker.size());
            // atoi stops at the slash: "8080/#token=abc" gives port 8080 and, below, token "abc".
            port = std::atoi(address.c_str());
            const auto tokenStart = address.find(tokenMarker);
            if (tokenStart != std::string::npos)
                token = address.substr(tokenStart + tokenMarker.size());
            return;
        }
        // An ended deck will print no address, so the wait stops early and the exception carries
        // its output.
        if (!process->Running()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("vorlane-deck did not start: " + process->Stdout() +
                             process->Stderr());
}

DeckProcess::~DeckProcess() {
    Stop();
}

std::optional<int> DeckProcess::Stop() {
    if (!process->Running()) {
        // Fetches the exit code of an ended deck without waiting or sending a signal.
        return process->WaitForExit(std::chrono::milliseconds(0));
    }
    process->Kill(SIGINT);
    return process->WaitForExit(std::chrono::seconds(20));
}

std::string EchoPluginFolder() {
    return build_paths::SourceFolder() + "/tests/deck/fixtures/echo.sdPlugin";
}

long ProcessStatus(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon makes the name match in full. For "VmRSS:  1234 kB" atol skips the blanks,
        // stops at the unit and gives 1234.
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

std::size_t OpenDescriptors(pid_t pid) {
    std::size_t count = 0;
    // Throws when the process does not exist.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++count;
    }
    return count;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}
