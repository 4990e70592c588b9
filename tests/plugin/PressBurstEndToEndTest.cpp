// The whole vorlane-keys program under a burst of presses: a Vorlane that answers late never
// gets the burst replayed long after it recovers, and a host that stops reading never makes
// the program grow with the presses, nor lose what a dial's strip should show.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "DeafHost.h"
#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kShot = "net.nimbrel.vorlane.shot";

json Show() {
    json layers = json::array();
    for (int layer = 1; layer <= 5; ++layer) {
        layers.push_back(json::array({"A", "B", "C", "D"}));
    }
    return {{"layers", layers}};
}

json KeyDown(const std::string& context) {
    return {{"event", "keyDown"},
            {"action", kShot},
            {"context", context},
            {"device", "D"},
            {"payload", TestHost::ActionPayload()}};
}

json ShotSettings(const std::string& context, int key) {
    return {{"event", "didReceiveSettings"},
            {"action", kShot},
            {"context", context},
            {"device", "D"},
            {"payload", TestHost::ActionPayload({{"layer", std::to_string(key % 5 + 1)},
                                                 {"index", std::to_string(key / 5 + 1)}})}};
}

TEST(PressBurstEndToEndTest, ABurstWhileVorlaneIsLateIsNeverReplayedAfterItRecovers) {
    ImageFolder images;
    Simulator vorlane(Simulator::ForShow(Show()));
    TestHost host;
    PluginProcess::Options options;
    options.workingDirectory = images.Path();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    PluginProcess plugin(host, options);
    for (int key = 0; key < 4; ++key) host.SendText(ShotSettings("k" + std::to_string(key), key));
    host.SendApplicationEvent("applicationDidLaunch");
    // Linked once the first polling cycle has painted the keys from what it read.
    const auto linked = host.WaitForMessage([](const json& m) {
        return m.value("event", "") == "logMessage" &&
               m["payload"].value("message", "") == "Starting polling thread for Vorlane";
    });
    ASSERT_TRUE(linked);
    size_t logAt = 0;
    const std::vector<json> messages = host.Messages();
    while (logAt < messages.size() && messages[logAt] != *linked) ++logAt;
    ASSERT_TRUE(host.WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "setImage" && m.value("context", "") == "k3" &&
                   ImageFolder::NameOf(m["payload"].value("image", "")) == "layer4";
        },
        TestHost::kDefaultTimeout, logAt));
    std::this_thread::sleep_for(200ms);

    // Every call 20 ms late; 2,000 presses of four keys in a burst.
    vorlane.Call("sim.Fault", {"*", "delay", 20});
    vorlane.Call("sim.Calls");
    constexpr int kPresses = 2000;
    for (int press = 0; press < kPresses; ++press) {
        host.SendText(KeyDown("k" + std::to_string(press % 4)));
    }
    std::this_thread::sleep_for(2s);
    vorlane.Call("sim.Fault", {"*", "none", 0});
    int activationsDuring = 0;
    for (const json& call : vorlane.Call("sim.Calls")) {
        activationsDuring += call.value("op", "") == "SetActiveShot";
    }
    const Clock::time_point recovered = Clock::now();
    // Watch the presses that still reach Vorlane after it recovered.
    Clock::time_point lastActivation = recovered;
    int activationsAfter = 0;
    while (Clock::now() - recovered < 4s) {
        std::this_thread::sleep_for(50ms);
        for (const json& call : vorlane.Call("sim.Calls")) {
            if (call.value("op", "") != "SetActiveShot") continue;
            ++activationsAfter;
            lastActivation = Clock::now();
        }
    }
    const auto replayed =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastActivation - recovered);
    std::printf(
        "[ figure ] %d presses of 4 keys while calls were 20 ms late: %d activations "
        "in the 2 s of the burst, %d within 4 s after recovery, the last %lld ms after "
        "it\n",
        kPresses, activationsDuring, activationsAfter, static_cast<long long>(replayed.count()));
    // At most the presses that arrived within the last second, one per key, with room for
    // a loaded machine.
    EXPECT_LT(replayed, 2500ms);
    // Presses of one key that waited together acted once.
    EXPECT_LT(activationsDuring + activationsAfter, kPresses / 10);
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(30s), 0);
}

TEST(PressBurstEndToEndTest, AHostThatStopsReadingNeverMakesTheProgramGrowWithThePresses) {
    Simulator vorlane(Simulator::ForShow(Show()));
    DeafHost host;
    ChildProcess::Options options;
    options.program = build_paths::PluginProgram();
    options.arguments = {"-port",          std::to_string(host.Port()),
                         "-pluginUUID",    "DEAF",
                         "-registerEvent", "registerPlugin",
                         "-info",          "{}"};
    options.workingDirectory = build_paths::PluginFolder();
    options.environment = ChildProcess::MemoryAsKeptEnvironment();
    options.environment.emplace_back("VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath());
    ChildProcess program(options);
    host.Accept();
    constexpr int kKeys = 16;
    for (int key = 0; key < kKeys; ++key) host.Send(ShotSettings("k" + std::to_string(key), key));
    host.Send({{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane"}}}});
    // Linked and painted (the pictures go nowhere: the host does not read).
    std::this_thread::sleep_for(1500ms);
    const long linked = program.ResidentKilobytes();

    // Every press moves a layer's preview, so each sends real pictures.
    constexpr int kPresses = 50000;
    long peak = linked;
    for (int press = 0; press < kPresses; ++press) {
        host.Send(KeyDown("k" + std::to_string(press % kKeys)));
        if (press % 5000 == 0) peak = std::max(peak, program.ResidentKilobytes());
    }
    std::this_thread::sleep_for(2s);
    const long after = program.ResidentKilobytes();
    peak = std::max(peak, after);
    std::printf(
        "[ figure ] %d presses to a host that does not read: resident %ld kB linked, "
        "%ld kB at most, %ld kB after\n",
        kPresses, linked, peak, after);
    EXPECT_LT(after, 2 * linked);
    EXPECT_FALSE(program.WaitForExit(0ms).has_value()) << "the program still runs";
}

/// Waits until no frame has arrived for `quiet`; false after 30 s of frames.
bool WaitUntilQuiet(TestHost& host, std::chrono::milliseconds quiet) {
    const Clock::time_point deadline = Clock::now() + 30s;
    size_t seen = host.MessageCount();
    Clock::time_point still = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        const size_t now = host.MessageCount();
        if (now != seen) {
            seen = now;
            still = Clock::now();
        } else if (Clock::now() - still >= quiet) {
            return true;
        }
    }
    return false;
}

/// The dial's strip as the setFeedback messages from `from` on built it, item by item.
json Strip(TestHost& host, const std::string& context, size_t from) {
    json strip = json::object();
    const std::vector<json> messages = host.Messages();
    for (size_t at = from; at < messages.size(); ++at) {
        if (messages[at].value("event", "") == "setFeedback" &&
            messages[at].value("context", "") == context) {
            strip.update(messages[at]["payload"]);
        }
    }
    return strip;
}

// A host that stops reading for a second while a dial is turned thirty thousand times and
// then pushed: when it reads again, the strip it has been sent shows what the dial shows
// now (the pushed shot in preview), exactly as the dial draws itself afresh.
TEST(PressBurstEndToEndTest, AStripTheHostDidNotReadForASecondEndsAsTheDialDrawsItAfresh) {
    ImageFolder images;
    Simulator vorlane(Simulator::ForShow(
        {{"layers", json::array({json::array({"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}),
                                 json::array(), json::array(), json::array(), json::array()})}}));
    TestHost host;
    PluginProcess::Options options;
    options.workingDirectory = images.Path();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    PluginProcess plugin(host, options);
    const char* const dial = "net.nimbrel.vorlane.layerdial";
    const json place = {{"controller", "Encoder"},
                        {"coordinates", {{"column", 0}, {"row", 0}}},
                        {"settings", {{"layer", "1"}}}};
    json turn = place;
    host.SendEvent("willAppear", dial, "d", place);
    host.SendApplicationEvent("applicationDidLaunch");
    // Linked, and the layer read: the first strip is drawn, then nothing changes.
    ASSERT_TRUE(host.WaitForEvent("setFeedback", "d"));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(WaitUntilQuiet(host, 300ms));

    const size_t beforeTurns = host.MessageCount();
    host.PauseReading();
    const Clock::time_point paused = Clock::now();
    constexpr int kTurns = 30000;
    for (int at = 0; at < kTurns; ++at) {
        turn["ticks"] = at % 2 == 0 ? 1 : -1;
        host.SendEvent("dialRotate", dial, "d", turn);
    }
    // To S5, then pushed.
    turn["ticks"] = 5;
    host.SendEvent("dialRotate", dial, "d", turn);
    host.SendEvent("dialDown", dial, "d", place);
    const int s5 = vorlane.Call("sim.State")["layers"][0]["shots"][5]["id"];
    const auto pushed = [&] { return vorlane.Call("sim.State")["layers"][0]["preview"] == s5; };
    for (const Clock::time_point end = Clock::now() + 30s; !pushed() && Clock::now() < end;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(pushed());
    std::this_thread::sleep_until(std::max(Clock::now(), paused + 1s));
    host.ResumeReading();
    ASSERT_TRUE(WaitUntilQuiet(host, 500ms));
    const json shown = Strip(host, "d", 0);
    std::printf(
        "[ figure ] %d turns and a push while the host did not read: %zu frames when it "
        "read again\n",
        kTurns + 1, host.MessageCount() - beforeTurns);

    // The same dial drawn afresh.
    host.SendEvent("willDisappear", dial, "d", place);
    const size_t fresh = host.MessageCount();
    host.SendEvent("willAppear", dial, "d", place);
    ASSERT_TRUE(host.WaitForEvent("setFeedback", "d", TestHost::kDefaultTimeout, fresh));
    ASSERT_TRUE(WaitUntilQuiet(host, 500ms));
    const json afresh = Strip(host, "d", fresh);
    ASSERT_FALSE(afresh.empty());
    for (auto item = afresh.begin(); item != afresh.end(); ++item) {
        EXPECT_EQ(shown.value(item.key(), json()), item.value()) << item.key();
    }
}

}  // namespace
