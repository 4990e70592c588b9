/*
 * Starts the program as a child process and holds the caller until its registration message
 * reaches the TestHost. The options become a command line and an environment, the child is
 * launched, and the host's recorded frames are then searched for the matching message. The
 * constructor finishes by noting where in the host's text messages the registration stood, so
 * later waits can skip it.
 */
#include "PluginProcess.h"

#include <stdexcept>

#include "BuildPaths.h"
#include "TestHost.h"

std::string PluginProcess::DefaultInfo() {
    return nlohmann::json{
        {"application", {{"language", "en"}, {"platform", "linux"}, {"version", "6.5.0"}}},
        {"plugin", {{"uuid", "net.nimbrel.vorlane"}, {"version", "1.0.0"}}},
        {"devicePixelRatio", 1},
        {"devices",
         {{{"id", TestHost::kDevice},
           {"name", "Test Deck"},
           {"size", {{"columns", 5}, {"rows", 3}}},
           {"type", 0}}}}}
        .dump();
}

PluginProcess::PluginProcess(TestHost& host) : PluginProcess(host, Options()) {}

PluginProcess::PluginProcess(TestHost& host, Options options) {
    ChildProcess::Options child;
    child.program = options.program.empty() ? build_paths::PluginProgram() : options.program;
    child.arguments = {
        "-port",          std::to_string(host.Port()), "-pluginUUID", options.pluginUUID,
        "-registerEvent", options.registerEvent,       "-info",       options.info};
    // The program moves into the arguments and the launcher takes its place. With launcher
    // {"wine64", "-x"} the child runs wine64 with -x, the program's path, then -port and the rest.
    if (!options.launcher.empty()) {
        child.arguments.insert(child.arguments.begin(), child.program);
        child.arguments.insert(child.arguments.begin(), options.launcher.begin() + 1,
                               options.launcher.end());
        child.program = options.launcher.front();
    }
    child.workingDirectory =
        options.workingDirectory.empty() ? build_paths::PluginFolder() : options.workingDirectory;
    child.environment.emplace_back("VORLANE_AUTOMATION_SOCKET",
                                   "/nonexistent/vorlane-test/automation.sock");
    for (const auto& variable : options.environment) child.environment.push_back(variable);
    child.unsetEnvironment = options.unsetEnvironment;

    // Registration comes from the connection this program opens, which is
    // the next one the host accepts.
    const int connection = host.ConnectionCount() + 1;
    process = std::make_unique<ChildProcess>(child);

    // The is_object check comes before value(), which throws on JSON that is not an object, such
    // as the discarded value of an unparsable text.
    const auto isRegistration = [&](const TestHost::Frame& frame) {
        return frame.connection == connection && frame.IsText() && frame.json.is_object() &&
               frame.json.value("event", "") == options.registerEvent &&
               frame.json.value("uuid", "") == options.pluginUUID;
    };
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool registered = false;
    // Waits in slices of 100 ms, so that a program that exits early is noticed at once instead of
    // after the whole timeout.
    while (!registered && std::chrono::steady_clock::now() < deadline) {
        registered = host.WaitFor(
            [&](const std::vector<TestHost::Frame>& frames) {
                for (const auto& frame : frames) {
                    if (isRegistration(frame)) return true;
                }
                return false;
            },
            std::chrono::milliseconds(100));
        if (!registered && !process->Running()) break;
    }
    if (!registered) {
        const std::optional<int> code = process->WaitForExit(std::chrono::milliseconds(0));
        throw std::runtime_error(
            "vorlane-keys did not register" +
            (code ? " (it exited with code " + std::to_string(*code) + ")" : std::string()) +
            "; stdout: '" + process->Stdout() + "'; stderr: '" + process->Stderr() + "'");
    }

    // Counts text frames only, as the host's `from` does. The count includes the registration,
    // which makes it the zero-based index of the next message: a registration that is the first
    // text gives 1.
    size_t textIndex = 0;
    for (const TestHost::Frame& frame : host.Frames()) {
        if (!frame.IsText()) continue;
        ++textIndex;
        if (isRegistration(frame)) {
            registration = frame.json;
            afterRegistration = textIndex;
            break;
        }
    }
}
