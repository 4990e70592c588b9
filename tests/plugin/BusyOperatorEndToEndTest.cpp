// The whole vorlane-keys program under a busy operator and a Vorlane that stalls or answers
// slowly: a press never holds up the host's other events for long, nothing of a press that
// gave up reaches Vorlane late, and presses never keep Vorlane's own changes off the keys.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kShot = "net.nimbrel.vorlane.shot";
const char* const kMultiShot = "net.nimbrel.vorlane.multishot";
const char* const kRecord = "net.nimbrel.vorlane.record";
const char* const kBroadcast = "net.nimbrel.vorlane.broadcast";

/// The binding's call time-out in these tests.
constexpr auto kCallTimeout = 400ms;

std::string Picture(const json& setImage) {
    return ImageFolder::NameOf(setImage["payload"].value("image", "?"));
}

/// The arrival time of the first picture of `context` named `picture` (any, when "*") at
/// index `from` or later; empty when none came within `timeout`.
std::optional<Clock::time_point> PictureArrival(TestHost& host, const std::string& context,
                                                const std::string& picture, size_t from,
                                                std::chrono::milliseconds timeout) {
    std::optional<Clock::time_point> arrival;
    host.WaitFor(
        [&](const std::vector<TestHost::Frame>& frames) {
            size_t text = 0;
            for (const TestHost::Frame& frame : frames) {
                if (!frame.IsText()) continue;
                if (text++ < from) continue;
                if (frame.json.is_object() && frame.json.value("event", "") == "setImage" &&
                    frame.json.value("context", "") == context &&
                    (picture == "*" || Picture(frame.json) == picture)) {
                    arrival = frame.received;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return arrival;
}

/// Index of the message after the link thread's first log line, once it came: what the
/// program paints from there on comes from what it read of Vorlane.
size_t WaitForLink(TestHost& host) {
    const auto linked = host.WaitForMessage([](const json& m) {
        return m.value("event", "") == "logMessage" &&
               m["payload"].value("message", "") == "Starting polling thread for Vorlane";
    });
    if (!linked) return host.MessageCount();
    const std::vector<json> messages = host.Messages();
    size_t at = 0;
    while (at < messages.size() && messages[at] != *linked) ++at;
    return at + 1;
}

json Layers(int shotsPerLayer) {
    json layers = json::array();
    for (int layer = 1; layer <= 5; ++layer) {
        json names = json::array();
        for (int shot = 1; shot < shotsPerLayer; ++shot) {
            names.push_back("L" + std::to_string(layer) + "-" + std::to_string(shot));
        }
        layers.push_back(names);
    }
    return layers;
}

/// The program in an image folder, pointed at a simulator of five layers, with a short
/// call time-out.
struct Program {
    explicit Program(int shotsPerLayer)
        : vorlane(Simulator::ForShow({{"layers", Layers(shotsPerLayer)}})),
          plugin(host, Options(images, vorlane)) {}

    static PluginProcess::Options Options(const ImageFolder& images, const Simulator& vorlane) {
        PluginProcess::Options options;
        options.workingDirectory = images.Path();
        options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()},
                               {"VORLANE_CALL_TIMEOUT_MS", std::to_string(kCallTimeout.count())}};
        return options;
    }

    int ShotId(int layer, int position) {
        return vorlane.Call("sim.State")["layers"][layer - 1]["shots"][position]["id"];
    }
    int Preview(int layer) { return vorlane.Call("sim.State")["layers"][layer - 1]["preview"]; }

    ImageFolder images;
    Simulator vorlane;
    TestHost host;
    PluginProcess plugin;
};

struct StallCase {
    const char* name;
    const char* action;
    const char* context;
};

class StallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallTest, APressHoldsTheHostAtMostOneCallTimeOutAndNothingOfItComesLate) {
    Program program(4);
    TestHost& host = program.host;
    Simulator& vorlane = program.vorlane;
    size_t mark = host.MessageCount();
    host.SendEvent("didReceiveSettings", kShot, "shot",
                   TestHost::ActionPayload({{"layer", "2"}, {"index", "2"}}));
    host.SendEvent(
        "didReceiveSettings", kMultiShot, "multi",
        TestHost::ActionPayload(
            {{"index1", "1"}, {"index2", "2"}, {"index3", "3"}, {"index4", "1"}, {"index5", "2"}}));
    host.SendEvent("willAppear", kRecord, "record", TestHost::ActionPayload());
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(PictureArrival(host, "record", "recordImageOFF", mark, 20s));
    ASSERT_TRUE(PictureArrival(host, "shot", "layer2", mark, 20s));
    const json before = vorlane.Call("sim.State");

    vorlane.Call("sim.Fault", {"*", "hang", 0});
    mark = host.MessageCount();
    const Clock::time_point pressed = Clock::now();
    host.SendEvent("keyDown", GetParam().action, GetParam().context);
    // The next host event: a key that appears, answered with its picture.
    host.SendEvent("willAppear", kBroadcast, "next", TestHost::ActionPayload());
    const std::optional<Clock::time_point> answered = PictureArrival(host, "next", "*", mark, 60s);
    ASSERT_TRUE(answered);
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(*answered - pressed);
    std::printf("[ figure ] %s press during a stall held the next event %lld ms\n", GetParam().name,
                static_cast<long long>(held.count()));
    // One call time-out plus 0.2 s, with room for a loaded machine.
    EXPECT_LT(held, kCallTimeout + 200ms + 500ms);

    // The stall ends while a press that went on after a time-out would still be calling.
    std::this_thread::sleep_for(kCallTimeout + 100ms);
    vorlane.Call("sim.Fault", {"*", "none", 0});
    std::this_thread::sleep_for(4 * kCallTimeout);
    const json after = vorlane.Call("sim.State");
    EXPECT_EQ(after["recording"], before["recording"]);
    for (int layer = 0; layer < 5; ++layer) {
        EXPECT_EQ(after["layers"][layer]["preview"], before["layers"][layer]["preview"])
            << "layer " << layer + 1;
    }
    host.Close();
    EXPECT_EQ(program.plugin.Process().WaitForExit(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(PressKinds, StallTest,
                         ::testing::Values(StallCase{"shot", kShot, "shot"},
                                           StallCase{"multishot", kMultiShot, "multi"},
                                           StallCase{"toggle", kRecord, "record"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BusyOperatorEndToEndTest, PressesNeverKeepVorlanesOwnChangesOffTheKeys) {
    // Each call answered in 6 ms: one catalogue read of 5 x 8 shots takes about a second.
    Program program(8);
    TestHost& host = program.host;
    Simulator& vorlane = program.vorlane;
    size_t mark = host.MessageCount();
    for (int key = 1; key <= 3; ++key) {
        host.SendEvent("didReceiveSettings", kShot, "press" + std::to_string(key),
                       TestHost::ActionPayload({{"layer", "1"}, {"index", std::to_string(key)}}));
    }
    host.SendEvent("didReceiveSettings", kShot, "watched",
                   TestHost::ActionPayload({{"layer", "3"}, {"index", "4"}}));
    host.SendEvent("didReceiveSettings", kShot, "byName",
                   TestHost::ActionPayload(
                       {{"mode", "name"}, {"name", "L2-3"}, {"layer", "2"}, {"index", "3"}}));
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(PictureArrival(host, "watched", "layer3", WaitForLink(host), 20s));
    vorlane.Call("sim.Fault", {"*", "delay", 6});

    // An operator pressing layer-1 keys twice a second; meanwhile Vorlane itself puts a
    // layer-3 shot in preview, and a shot is inserted at the front of layer 2.
    std::atomic<bool> pressing{true};
    std::thread operatorThread([&] {
        for (int press = 0; pressing; ++press) {
            host.SendEvent("keyDown", kShot, "press" + std::to_string(press % 3 + 1));
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(1500ms);
    mark = host.MessageCount();
    vorlane.Call("SwitchLayer", {3});
    const Clock::time_point changed = Clock::now();
    vorlane.Call("SetActiveShot", {program.ShotId(3, 4)});
    vorlane.Call("sim.SetLayer", {2, {"New", "L2-1", "L2-2", "L2-3"}});
    const std::optional<Clock::time_point> shown =
        PictureArrival(host, "watched", "layer3Preview", mark, 8s);
    // The name-mode key, pressed after its shot moved one place down, puts its own shot on
    // air.
    std::this_thread::sleep_for(300ms);
    host.SendEvent("keyDown", kShot, "byName");
    std::this_thread::sleep_for(2s);
    pressing = false;
    operatorThread.join();
    ASSERT_TRUE(shown) << "a change made in Vorlane never reached its key while keys were pressed";
    const auto staleness = std::chrono::duration_cast<std::chrono::milliseconds>(*shown - changed);
    std::printf("[ figure ] a change in Vorlane reached its key after %lld ms under presses\n",
                static_cast<long long>(staleness.count()));
    // Two polling intervals and one read, with room for a loaded machine.
    EXPECT_LT(staleness, 3s + 2s);
    EXPECT_EQ(program.Preview(2), program.ShotId(2, 4));
    host.Close();
    EXPECT_EQ(program.plugin.Process().WaitForExit(30s), 0);
}

}  // namespace
