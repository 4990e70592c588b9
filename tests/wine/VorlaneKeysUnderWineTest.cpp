// vorlane-keys.exe under Wine, started as the host starts it, against the
// Linux test host and vorlane-sim --tcp: the Windows program, its bridge and
// its binding library, as the plugin folder carries them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "BuildPaths.h"
#include "ButtonImageSet.h"
#include "ChildProcess.h"
#include "CommandLineCases.h"
#include "PluginProcess.h"
#include "RefusingPort.h"
#include "Simulator.h"
#include "TestHost.h"
#include "Wine.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 60s;
constexpr const char* kShot = "net.nimbrel.vorlane.shot";
constexpr const char* kBroadcast = "net.nimbrel.vorlane.broadcast";

/// The picture the program sends for Images/<name>@2x.png, as it puts it in a frame.
std::string Picture(const std::string& name) {
    std::ifstream file(build_paths::WindowsPluginFolder() + "/Images/" + name + "@2x.png",
                       std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return "data:image/png;base64," + Base64Encode(bytes.str());
}

/// Options that start vorlane-keys.exe under Wine from `folder`, reaching
/// Vorlane through `endpointFile` (a Linux path).
PluginProcess::Options UnderWine(const std::string& folder, const std::string& endpointFile) {
    PluginProcess::Options options;
    options.launcher = {wine::Loader()};
    options.program = folder + "/vorlane-keys.exe";
    options.workingDirectory = folder;
    options.environment = wine::Environment();
    options.environment.emplace_back("VORLANE_AUTOMATION_ENDPOINT",
                                     wine::WindowsPath(endpointFile));
    options.environment.emplace_back("VORLANE_CALL_TIMEOUT_MS", "2000");
    options.unsetEnvironment = wine::UnsetEnvironment();
    options.timeout = kDeadline;
    return options;
}

/// Waits for a message after index `from` that has this event and context
/// and satisfies `also`.
std::optional<json> WaitFor(
    TestHost& host, size_t from, const std::string& event, const std::string& context,
    const std::function<bool(const json&)>& also = [](const json&) { return true; }) {
    return host.WaitForMessage(
        [&](const json& message) {
            return message.is_object() && message.value("event", "") == event &&
                   (context.empty() || message.value("context", "") == context) && also(message);
        },
        kDeadline, from);
}

std::optional<json> WaitForLog(TestHost& host, size_t from, const std::string& text) {
    return WaitFor(host, from, "logMessage", "", [&](const json& message) {
        return message["payload"].value("message", "") == text;
    });
}

std::optional<json> WaitForImage(TestHost& host, size_t from, const std::string& context,
                                 const std::string& name) {
    const std::string picture = Picture(name);
    return WaitFor(host, from, "setImage", context, [&](const json& message) {
        return message["payload"].value("image", "") == picture;
    });
}

/// The binding requests the simulator received since the last look, as
/// "Name(arguments)" texts.
std::vector<std::string> CallsSeen(Simulator& vorlane) {
    std::vector<std::string> calls;
    for (const json& call : vorlane.Call("sim.Calls")) {
        std::string text = call["op"].get<std::string>() + "(";
        for (const json& argument : call["args"]) {
            text += (text.back() == '(' ? "" : ",") + argument.dump();
        }
        calls.push_back(text + ")");
    }
    return calls;
}

/// Puts a shot key on the deck as the host does: it appears, the plugin asks
/// for its settings, the host sends them.
void AddShotKey(TestHost& host, const std::string& context, const json& settings) {
    host.SendEvent("willAppear", kShot, context, TestHost::ActionPayload(settings));
    host.SendEvent("didReceiveSettings", kShot, context, TestHost::ActionPayload(settings));
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class VorlaneKeysUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = wine::WhyNotRunnable(); !reason.empty()) {
            GTEST_FAIL() << reason;
        }
    }
};

}  // namespace

TEST_F(VorlaneKeysUnderWine, TheCommandLineDecidesTheExitCodeAndNothingIsPrinted) {
    // The same table as the Linux program's: one code, one behaviour. All start
    // at once, as a Wine start is slow and most of it waiting.
    RefusingPort refusing;
    const std::vector<CommandLineCase> cases = CommandLineCases(std::to_string(refusing.Port()));
    std::vector<std::unique_ptr<ChildProcess>> programs;
    for (const CommandLineCase& testCase : cases) {
        ChildProcess::Options options =
            wine::Program(build_paths::WindowsPluginProgram(), testCase.arguments);
        options.workingDirectory = build_paths::WindowsPluginFolder();
        programs.push_back(std::make_unique<ChildProcess>(options));
    }
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(DescribeArguments(cases[index].arguments));
        EXPECT_EQ(programs[index]->WaitForExit(kDeadline), cases[index].exitCode);
        EXPECT_EQ(programs[index]->Stdout(), "");
        EXPECT_EQ(programs[index]->Stderr(), "");
    }
}

TEST_F(VorlaneKeysUnderWine, DrivesTheSimulatorOverTcpAndKeepsItsKeysInStep) {
    Simulator::Options show = Simulator::ForShow({{"layers", {{"Wide", "Close"}, {"Café ☕"}}}});
    show.tcp = true;
    Simulator vorlane(show);
    TestHost host;
    PluginProcess::Options options =
        UnderWine(build_paths::WindowsPluginFolder(), vorlane.EndpointFile());
    // Not plain ASCII: the command line reaches the program in UTF-8.
    options.pluginUUID = "TEST-PLUGIN-Ünïcode";
    PluginProcess plugin(host, options);
    EXPECT_EQ(plugin.Registration(),
              (json{{"event", "registerPlugin"}, {"uuid", "TEST-PLUGIN-Ünïcode"}}));

    AddShotKey(host, "WIDE", {{"mode", "position"}, {"layer", "1"}, {"index", "1"}});
    AddShotKey(host, "CAFE",
               {{"mode", "name"}, {"layer", "2"}, {"index", "0"}, {"name", "Café ☕"}});
    host.SendEvent("willAppear", kBroadcast, "AIR", TestHost::ActionPayload());
    size_t mark = host.MessageCount();
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(WaitForLog(host, mark, "Starting polling thread for Vorlane"));

    // A polling cycle read the catalogue through the bridge: the name came
    // back in UTF-8 and matched, so the key's position was written back.
    const auto resolved = WaitFor(host, mark, "setSettings", "CAFE");
    ASSERT_TRUE(resolved) << testing::PrintToString(host.Messages());
    EXPECT_EQ((*resolved)["payload"].value("name", ""), "Café ☕");
    EXPECT_EQ((*resolved)["payload"].value("index", ""), "1");
    ASSERT_TRUE(WaitForImage(host, mark, "WIDE", "layer1"));
    CallsSeen(vorlane);

    mark = host.MessageCount();
    host.SendEvent("keyDown", kShot, "WIDE", TestHost::ActionPayload());
    ASSERT_TRUE(WaitForImage(host, mark, "WIDE", "layer1Preview"))
        << "no preview picture after the press";
    const json state = vorlane.Call("sim.State");
    const int wide = state["layers"][0]["shots"][1]["id"];
    EXPECT_EQ(state["layers"][0]["preview"], wide);
    const std::vector<std::string> calls = CallsSeen(vorlane);
    EXPECT_TRUE(Contains(calls, "SetActiveShot(" + std::to_string(wide) + ")"))
        << testing::PrintToString(calls);

    // Vorlane changes by itself; the next polling cycle shows it on the key.
    mark = host.MessageCount();
    vorlane.Call("Go");
    ASSERT_TRUE(WaitForImage(host, mark, "WIDE", "layer1Live"))
        << "the polling cycle did not repaint";

    mark = host.MessageCount();
    host.SendEvent("keyDown", kBroadcast, "AIR", TestHost::ActionPayload());
    ASSERT_TRUE(WaitForImage(host, mark, "AIR", "broadcastImage"));
    EXPECT_EQ(vorlane.Call("sim.State")["broadcasting"], true);

    mark = host.MessageCount();
    host.SendApplicationEvent("applicationDidTerminate");
    ASSERT_TRUE(WaitForLog(host, mark, "ApplicationDidTerminate"));
    ASSERT_TRUE(WaitForImage(host, mark, "WIDE", "unmappedLayer1"));
    const size_t afterTerminate = host.MessageCount();
    host.SendEvent("keyDown", kShot, "WIDE", TestHost::ActionPayload());

    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(kDeadline), 0);
    EXPECT_EQ(plugin.Process().Stdout(), "");
    EXPECT_EQ(plugin.Process().Stderr(), "");
    // The press after the terminate was ignored.
    const std::vector<json> messages = host.Messages();
    for (size_t index = afterTerminate; index < messages.size(); ++index) {
        EXPECT_NE(messages[index].value("context", ""), "WIDE") << messages[index].dump();
    }
}

TEST_F(VorlaneKeysUnderWine, WithoutVorlaneLibraryDllTheProgramStillServesItsKeys) {
    // The plugin folder as it would be with the binding library lost.
    char pattern[] = "/tmp/vorlane-wine-folder-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path source = build_paths::WindowsPluginFolder();
    for (const char* file : {"vorlane-keys.exe", "VorlaneBridge.dll", "manifest.json"}) {
        fs::copy_file(source / file, folder / file);
    }
    fs::copy(source / "Images", folder / "Images", fs::copy_options::recursive);

    Simulator::Options tcp;
    tcp.tcp = true;
    Simulator vorlane(tcp);
    TestHost host;
    {
        PluginProcess plugin(host, UnderWine(folder.string(), vorlane.EndpointFile()));
        AddShotKey(host, "WIDE", {{"mode", "position"}, {"layer", "1"}, {"index", "1"}});
        size_t mark = host.MessageCount();
        // The bridge cannot be made: the launch ends there and the plugin
        // stays detached, serving events as before.
        host.SendApplicationEvent("applicationDidLaunch");
        host.SendEvent("keyDown", kShot, "WIDE", TestHost::ActionPayload());
        host.SendEvent("willAppear", kBroadcast, "AIR", TestHost::ActionPayload());
        // Its picture (the neutral one: Vorlane's states are unknown) shows that
        // the events after the failed launch are served.
        ASSERT_TRUE(WaitFor(host, mark, "setImage", "AIR")) << "the program stopped serving";
        EXPECT_TRUE(WaitForLog(host, mark, "ApplicationDidLaunch"));
        EXPECT_EQ(vorlane.Call("sim.Calls"), json::array());
        EXPECT_TRUE(plugin.Process().Running());

        host.Close();
        EXPECT_EQ(plugin.Process().WaitForExit(kDeadline), 0);
    }
    fs::remove_all(folder);
}
