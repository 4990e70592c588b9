#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "CommandLineCases.h"
#include "PluginProcess.h"
#include "RefusingPort.h"
#include "Simulator.h"
#include "TemporaryFolder.h"
#include "TestHost.h"

// The real vorlane-keys program, started as the host starts it, against a
// real WebSocket server.

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 20s;

TEST(VorlaneKeysProgram, CommandLineDecidesTheExitCodeAndNothingIsPrinted) {
    // Nothing listens on this port, so a valid command line ends at once with
    // code 0 after the refused connection.
    RefusingPort refusing;
    for (const CommandLineCase& testCase : CommandLineCases(std::to_string(refusing.Port()))) {
        SCOPED_TRACE(DescribeArguments(testCase.arguments));
        // A failed start must not leave anything behind either: it runs in an
        // empty folder that must stay empty.
        TemporaryFolder folder;
        ChildProcess::Options options;
        options.program = build_paths::PluginProgram();
        options.arguments = testCase.arguments;
        options.workingDirectory =
            testCase.exitCode == 0 ? build_paths::PluginFolder() : folder.Path();
        ChildProcess program(options);
        EXPECT_EQ(program.WaitForExit(kDeadline), testCase.exitCode);
        EXPECT_EQ(program.Stdout(), "");
        EXPECT_EQ(program.Stderr(), "");
        EXPECT_TRUE(fs::is_empty(folder.Path()));
    }
}

TEST(VorlaneKeysProgram, RegistersFirstOnceAndServesEventsUntilTheHostCloses) {
    TestHost host;
    ChildProcess::Options options;
    options.program = build_paths::PluginProgram();
    options.workingDirectory = build_paths::PluginFolder();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", "/nonexistent/vorlane/automation.sock"}};
    // The pairs in another order than usual.
    options.arguments = {
        "-info",       "{\"application\":{}}", "-registerEvent", "registerPlugin",
        "-pluginUUID", "UUID-ORDER",           "-port",          std::to_string(host.Port())};
    ChildProcess program(options);
    ASSERT_TRUE(host.WaitForMessages(1, kDeadline)) << program.Stderr();

    const json shotSettings = {{"layer", "1"}, {"index", "1"}, {"mode", "position"}};
    const std::string shot = "net.nimbrel.vorlane.shot";
    // None of these may end the connection.
    ASSERT_TRUE(
        host.SendBinary(json{{"event", "keyDown"}, {"action", shot}, {"context", "BIN"}}.dump()));
    ASSERT_TRUE(host.SendText(R"({"event":"KeyDown","action":"x","context":"CASE"})"));
    ASSERT_TRUE(host.SendText("{\"event\":"));
    ASSERT_TRUE(host.SendText("[\"didReceiveSettings\"]"));
    ASSERT_TRUE(host.SendText(R"({"event":"titleParametersDidChange","context":"X"})"));
    // Settings that are not numbers make the plugin's operation throw.
    ASSERT_TRUE(host.SendEvent("didReceiveSettings", shot, "BAD",
                               {{"settings", {{"layer", "one"}, {"index", "x"}}}}));
    ASSERT_TRUE(host.SendEvent("didReceiveSettings", shot, "GOOD", {{"settings", shotSettings}}));
    EXPECT_TRUE(host.WaitForEvent("setTitle", "GOOD", kDeadline)) << "the event loop stopped";
    EXPECT_TRUE(program.Running());

    host.Close();
    EXPECT_EQ(program.WaitForExit(kDeadline), 0);
    EXPECT_EQ(program.Stdout(), "");
    EXPECT_EQ(program.Stderr(), "");

    // Everything the program ever sent is in now.
    const auto frames = host.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().payload, R"({"event":"registerPlugin","uuid":"UUID-ORDER"})");
    int registrations = 0;
    for (const auto& frame : frames) {
        EXPECT_EQ(frame.connection, 1);
        EXPECT_TRUE(frame.IsText());
        if (frame.json.is_object() && frame.json.contains("uuid")) ++registrations;
    }
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(host.ConnectionCount(), 1);
}

TEST(VorlaneKeysProgram, ExitsWithZeroWhenTheConnectionIsLost) {
    TestHost host;
    PluginProcess plugin(host);
    host.Drop();
    EXPECT_EQ(plugin.Process().WaitForExit(kDeadline), 0);
    EXPECT_EQ(plugin.Process().Stdout(), "");
    EXPECT_EQ(plugin.Process().Stderr(), "");
}

TEST(VorlaneKeysProgram, ExitsWithZeroWhenTheHostClosesWhilePolling) {
    Simulator vorlane;
    TestHost host;
    PluginProcess::Options options;
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    PluginProcess plugin(host, options);

    const std::string broadcast = "net.nimbrel.vorlane.broadcast";
    host.SendEvent("willAppear", broadcast, "TOGGLE", TestHost::ActionPayload());
    host.SendApplicationEvent("applicationDidLaunch");
    // The polling thread asks whether Vorlane runs once a cycle: three asks span at least
    // one of its sleeps, so it is running when the host closes.
    int cycles = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (cycles < 3 && std::chrono::steady_clock::now() < deadline) {
        for (const auto& call : vorlane.Call("sim.Calls")) {
            cycles += call.value("op", "") == "IsVorlaneRunning";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(cycles, 3);

    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(kDeadline), 0);
    EXPECT_EQ(plugin.Process().Stdout(), "");
    EXPECT_EQ(plugin.Process().Stderr(), "");
}

TEST(VorlaneKeysProgram, RunsFromACopyOfThePluginFolder) {
    // The program finds its libraries through $ORIGIN alone, never through a
    // path of the build.
    ChildProcess::Options readelf;
    readelf.program = "readelf";
    readelf.arguments = {"-d", build_paths::PluginProgram()};
    ChildProcess dynamicSection(readelf);
    ASSERT_EQ(dynamicSection.WaitForExit(kDeadline), 0);
    const std::string section = dynamicSection.Stdout();
    std::vector<std::string> searchPaths;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(RPATH)") == std::string::npos &&
            line.find("(RUNPATH)") == std::string::npos) {
            continue;
        }
        const size_t open = line.find('[');
        const size_t close = line.rfind(']');
        ASSERT_TRUE(open != std::string::npos && close > open) << line;
        searchPaths.push_back(line.substr(open + 1, close - open - 1));
    }
    EXPECT_EQ(searchPaths, std::vector<std::string>{"$ORIGIN"}) << section;

    TemporaryFolder folder;
    const fs::path copy = fs::path(folder.Path()) / "net.nimbrel.vorlane.sdPlugin";
    fs::copy(build_paths::PluginFolder(), copy, fs::copy_options::recursive);
    TestHost host;
    PluginProcess::Options options;
    options.program = (copy / "vorlane-keys").string();
    options.workingDirectory = copy.string();
    PluginProcess plugin(host, options);
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(kDeadline), 0);
}

}  // namespace
