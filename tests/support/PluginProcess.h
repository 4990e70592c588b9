#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

class TestHost;

/// The real `vorlane-keys` program, started the way the Stream Deck
/// application starts it: the eight arguments
///     -port <host port> -pluginUUID <uuid> -registerEvent <event> -info <json>
/// with the plugin folder as working directory.
///
/// The constructor returns once the program has connected to the TestHost
/// and its registration message has arrived, and throws std::runtime_error
/// (with whatever the program wrote) if that does not happen in time. The
/// destructor kills the program if it still runs. For the program's exit
/// code after the host closes, use `Process().WaitForExit(...)`.
///
/// Unless the options say otherwise, the program is pointed at an automation
/// socket that does not exist, so a test never reaches a Vorlane simulator
/// that happens to run on this machine: pass the simulator's socket as
/// VORLANE_AUTOMATION_SOCKET in `environment` to reach one.
class PluginProcess {
public:
    struct Options {
        std::string pluginUUID = "TESTPLUGINUUID0001";
        std::string registerEvent = "registerPlugin";
        std::string info = DefaultInfo();
        /// Empty: the plugin folder of the build.
        std::string workingDirectory;
        /// Empty: the program in the plugin folder of the build.
        std::string program;
        /// The command that runs `program` (wine64 for a Windows program);
        /// empty: the program runs by itself.
        std::vector<std::string> launcher;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> unsetEnvironment;
        /// How long to wait for the registration message.
        std::chrono::milliseconds timeout{20000};
    };

    /// A plausible "-info" text: application, plugin and one device.
    static std::string DefaultInfo();

    explicit PluginProcess(TestHost& host);
    PluginProcess(TestHost& host, Options options);

    /// The running program.
    ChildProcess& Process() { return *process; }
    /// The registration message the program sent.
    const nlohmann::json& Registration() const { return registration; }
    /// Index (among the host's text messages) of the first message after
    /// the registration: pass it as `from` to the host's waits.
    size_t FirstMessageAfterRegistration() const { return afterRegistration; }

private:
    /// The child process running the program.
    std::unique_ptr<ChildProcess> process;
    nlohmann::json registration;
    size_t afterRegistration = 0;
};
