// Inputs that overlap, through real bridges and the real simulator with its per-call
// delays: every input that acts on Vorlane reaches it through one ordered press path, in
// the order the inputs arrived, whatever their kind; only presses whose effect is the same
// however often they run are merged, never past a go or a toggle; a press that cannot
// start within a second of its arrival never reaches Vorlane; a hold is measured on the
// events' arrival times. Each case names the calls that must reach Vorlane, in order, and
// what must never reach it; a generated sequence is checked against a small model.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "PluginHarness.h"
#include "TogglePress.h"
#include "VorlanePlugin.h"

namespace {

using nlohmann::json;
using H = PluginHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// The calls that change Vorlane: only presses make them.
bool Acts(const std::string& op) {
    return op == "SetActiveShot" || op == "Go" || op == "SetAutoLive" || op == "StartBroadcast" ||
           op == "StopBroadcast" || op == "StartRecording" || op == "StopRecording";
}

/// A linked plugin with shot keys on layers 1 and 2, a go key, a layer dial on layer 1,
/// and the toggles: broadcast with hold-to-stop, auto-live, a record key that only stops
/// (no hold) and one that only starts.
class Overlap {
public:
    static H::Options Options(int callTimeoutMs, std::chrono::milliseconds pollInterval) {
        H::Options options;
        options.callTimeoutMs = callTimeoutMs;
        options.pollInterval = pollInterval;
        return options;
    }

    explicit Overlap(int callTimeoutMs = 2000,
                     std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100))
        : harness(Options(callTimeoutMs, pollInterval)) {
        Sim().Call("sim.SetLayer", {1, {"A", "B", "C"}});
        Sim().Call("sim.SetLayer", {2, {"D", "E"}});
        harness.SendSettings(H::kShot, "kA", H::ShotSettings(1, 1));
        harness.SendSettings(H::kShot, "kB", H::ShotSettings(1, 2));
        harness.SendSettings(H::kShot, "kC", H::ShotSettings(1, 3));
        harness.SendSettings(H::kShot, "kD", H::ShotSettings(2, 1));
        harness.Send("willAppear", H::kGo, "go", H::ActionPayload());
        harness.Send("willAppear", H::kBroadcast, "bc", H::ActionPayload());
        harness.Send("willAppear", H::kAutoLive, "al", H::ActionPayload());
        harness.Send("willAppear", H::kRecord, "rec-stop",
                     H::ActionPayload({{"press", "stop"}, {"holdToStop", false}}));
        harness.Send("willAppear", H::kRecord, "rec-start", H::ActionPayload({{"press", "start"}}));
        harness.Send("willAppear", H::kLayerDial, "dial",
                     {{"controller", "Encoder"}, {"settings", {{"layer", "1"}}}});
        harness.LaunchAndWaitForRepaint("kD");
        if (pollInterval <= 1s) {
            if (!harness.WaitForCycles(harness.CallMark(), 2))
                throw std::runtime_error("no cycles");
        } else {
            // The first cycle ends with the toggles' read; then the link thread sleeps.
            std::this_thread::sleep_for(500ms);
        }
        const json state = Sim().Call("sim.State");
        for (int layer = 1; layer <= 2; ++layer) {
            for (const json& shot : state["layers"][layer - 1]["shots"]) {
                const std::string name = shot["name"];
                names[shot["id"]] = name == "Clear Layer" ? "clear" + std::to_string(layer) : name;
            }
        }
    }

    Simulator& Sim() { return harness.Sim(); }

    /// Posts one input as the host would send it: "down"/"up" of a key, "push" or "tap"
    /// of the dial.
    void Input(const std::string& gesture, const std::string& context) {
        static const std::map<std::string, std::string> kActions = {
            {"kA", H::kShot},       {"kB", H::kShot},         {"kC", H::kShot},
            {"kD", H::kShot},       {"go", H::kGo},           {"bc", H::kBroadcast},
            {"al", H::kAutoLive},   {"rec-stop", H::kRecord}, {"rec-start", H::kRecord},
            {"dial", H::kLayerDial}};
        const std::string& action = kActions.at(context);
        if (gesture == "down") harness.Post("keyDown", action, context);
        if (gesture == "up") harness.Post("keyUp", action, context);
        if (gesture == "push") harness.Post("dialDown", action, context, {{"settings", {}}});
        if (gesture == "tap") harness.Post("touchTap", action, context, {{"hold", false}});
    }

    /// The calls since `callMark` that changed Vorlane, as "SetActiveShot B", "Go",
    /// "SetAutoLive [true]" and so on.
    std::vector<std::string> ActsSince(size_t callMark) {
        std::vector<std::string> acts;
        const std::vector<json>& calls = harness.Calls();
        for (size_t at = callMark; at < calls.size(); ++at) {
            const std::string op = calls[at].value("op", "");
            if (!Acts(op)) continue;
            const json& args = calls[at]["args"];
            if (op == "SetActiveShot") {
                const auto name = names.find(args[0].get<int>());
                acts.push_back(op + " " + (name == names.end() ? args[0].dump() : name->second));
            } else {
                acts.push_back(args.empty() ? op : op + " " + args.dump());
            }
        }
        return acts;
    }

    H harness;
    /// Shot names by identifier; the Clear Layer shots as "clear1" and "clear2".
    std::map<int, std::string> names;
};

struct Step {
    int afterMs;
    const char* gesture;
    const char* context;
};

struct OverlapCase {
    const char* name;
    /// Vorlane's state before the inputs: "broadcasting", "recording" or "".
    const char* before;
    /// The fault set once linked: op, mode, ms.
    const char* faultOp;
    int faultMs;
    std::vector<Step> steps;
    /// The calls that must reach Vorlane, in this order, and nothing else that changes it.
    std::vector<std::string> reach;
    /// What must never reach it (already implied by `reach`; said for the reader).
    std::vector<std::string> never;
};

void PrintTo(const OverlapCase& overlap, std::ostream* out) {
    *out << overlap.name;
}

class OverlappingInputsTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappingInputsTest, CallsReachVorlaneInTheOrderTheInputsArrived) {
    const OverlapCase& overlap = GetParam();
    Overlap plugin;
    if (std::string(overlap.before) == "broadcasting") plugin.Sim().Call("StartBroadcast");
    if (std::string(overlap.before) == "recording") plugin.Sim().Call("StartRecording");
    if (overlap.faultMs > 0)
        plugin.Sim().Call("sim.Fault", {overlap.faultOp, "delay", overlap.faultMs});
    const size_t calls = plugin.harness.CallMark();
    for (const Step& step : overlap.steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step.afterMs));
        const Clock::time_point posted = Clock::now();
        plugin.Input(step.gesture, step.context);
        // The event thread hands over and goes on: it never waits for Vorlane.
        EXPECT_LT(Clock::now() - posted, 100ms) << step.gesture << " " << step.context;
    }
    plugin.harness.WaitForPresses();
    // Long enough for any hold that was going to stop to have stopped.
    std::this_thread::sleep_for(1500ms);
    plugin.harness.WaitForPresses();
    const std::vector<std::string> acts = plugin.ActsSince(calls);
    EXPECT_EQ(acts, overlap.reach);
    for (const std::string& never : overlap.never) {
        EXPECT_EQ(std::count(acts.begin(), acts.end(), never), 0) << never;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OverlappingInputsTest,
    ::testing::Values(
        // Item 1: the tap's key-up is read at once, so the hold never completes.
        OverlapCase{"ATapOnBroadcastDuringASlowShotPress",
                    "broadcasting",
                    "SetActiveShot",
                    1500,
                    {{0, "down", "bc"}, {100, "down", "kA"}, {200, "up", "bc"}},
                    {"SetActiveShot A"},
                    {"StopBroadcast"}},
        OverlapCase{"ATapOnBroadcastDuringASlowPush",
                    "broadcasting",
                    "SetActiveShot",
                    1500,
                    {{0, "down", "bc"}, {100, "push", "dial"}, {200, "up", "bc"}},
                    {"SetActiveShot clear1"},
                    {"StopBroadcast"}},
        OverlapCase{"ATapOnBroadcastWhileAPressWaitsUnderASecond",
                    "broadcasting",
                    "SetActiveShot",
                    700,
                    {{0, "down", "kA"}, {20, "down", "bc"}, {300, "up", "bc"}},
                    {"SetActiveShot A"},
                    {"StopBroadcast"}},
        // Item 2: A, B, A: the last press was A, so A is the last to reach Vorlane.
        OverlapCase{"PressesABAOfOneLayerWhileThePressPathIsBusy",
                    "",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kD"}, {20, "down", "kA"}, {20, "down", "kB"}, {20, "down", "kA"}},
                    {"SetActiveShot D", "SetActiveShot B", "SetActiveShot A"},
                    {}},
        // Item 2: a shot press is never moved past a go.
        OverlapCase{"AShotPressIsNeverMergedPastAGo",
                    "",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kD"}, {20, "down", "kA"}, {20, "down", "go"}, {20, "down", "kA"}},
                    {"SetActiveShot D", "SetActiveShot A", "Go", "SetActiveShot A"},
                    {}},
        // Item 3: a push waits its turn behind a tap and behind a shot press.
        OverlapCase{"ATapThenAPush",
                    "",
                    "",
                    0,
                    {{0, "tap", "dial"}, {0, "push", "dial"}},
                    {"Go", "SetActiveShot clear1"},
                    {}},
        OverlapCase{"AShotPressThenAPushWhileBusy",
                    "",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kD"}, {20, "down", "kB"}, {20, "push", "dial"}},
                    {"SetActiveShot D", "SetActiveShot B", "SetActiveShot clear1"},
                    {}},
        OverlapCase{
            "PushesAndTapsWhileBusy",
            "",
            "SetActiveShot",
            200,
            {{0, "push", "dial"}, {20, "tap", "dial"}, {20, "push", "dial"}, {20, "tap", "dial"}},
            {"SetActiveShot clear1", "Go", "SetActiveShot clear1", "Go"},
            {}},
        // Item 5: a toggle's presses never merge.
        OverlapCase{"TwoAutoLivePressesWhileBusy",
                    "",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kA"}, {20, "down", "al"}, {20, "down", "al"}},
                    {"SetActiveShot A", "SetAutoLive [true]", "SetAutoLive [false]"},
                    {}},
        OverlapCase{"AStopThenAStartOfRecordingWhileBusy",
                    "recording",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kA"}, {20, "down", "rec-stop"}, {20, "down", "rec-start"}},
                    {"SetActiveShot A", "StopRecording", "StartRecording"},
                    {}},
        // Presses of one key around another's.
        OverlapCase{"PressesOfOneKeyAroundAnothersToggle",
                    "",
                    "SetActiveShot",
                    300,
                    {{0, "down", "kD"}, {20, "down", "kA"}, {20, "down", "al"}, {20, "down", "kA"}},
                    {"SetActiveShot D", "SetActiveShot A", "SetAutoLive [true]", "SetActiveShot A"},
                    {}}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

/// Vorlane as the inputs should leave it, applied one by one in arrival order.
struct Model {
    std::map<int, int> preview;  // by layer
    std::map<int, int> live;
    bool autoLive = false;

    std::string Apply(const std::string& gesture, const std::string& context,
                      const std::map<std::string, std::pair<int, int>>& shots,
                      const std::map<int, std::string>& names) {
        if (context == "al") {
            autoLive = !autoLive;
            return std::string("SetAutoLive [") + (autoLive ? "true" : "false") + "]";
        }
        if (context == "go" || gesture == "tap") {
            for (const auto& [layer, id] : preview) {
                if (id != 0) live[layer] = id;
            }
            return "Go";
        }
        const auto [layer, id] = shots.at(context);
        preview[layer] = id;
        if (autoLive) live[layer] = id;
        return "SetActiveShot " + names.at(id);
    }
};

TEST(OverlappingInputsModelTest, GeneratedSequencesReachVorlaneInOrderAndEndAsTheModelSays) {
    Overlap plugin;
    const json state = plugin.Sim().Call("sim.State");
    std::map<std::string, std::pair<int, int>> shots;
    for (const auto& [context, layer, position] : std::vector<std::tuple<std::string, int, int>>{
             {"kA", 1, 1}, {"kB", 1, 2}, {"kC", 1, 3}, {"kD", 2, 1}}) {
        shots[context] = {layer, state["layers"][layer - 1]["shots"][position]["id"].get<int>()};
    }
    // Every call a little slow, so presses wait together and merge.
    plugin.Sim().Call("sim.Fault", {"SetActiveShot", "delay", 10});
    const std::vector<std::pair<const char*, const char*>> inputs = {
        {"down", "kA"}, {"down", "kB"},  {"down", "kC"}, {"down", "kD"},
        {"down", "go"}, {"tap", "dial"}, {"down", "al"}};
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Model model;
        const json before = plugin.Sim().Call("sim.State");
        for (int layer = 1; layer <= 2; ++layer) {
            model.preview[layer] = before["layers"][layer - 1]["preview"];
            model.live[layer] = before["layers"][layer - 1]["live"];
        }
        model.autoLive = before["autoLive"];
        std::vector<std::string> expected;
        const size_t calls = plugin.harness.CallMark();
        for (int input = 0; input < 30; ++input) {
            const auto& [gesture, context] = inputs[random() % inputs.size()];
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
            plugin.Input(gesture, context);
            expected.push_back(model.Apply(gesture, context, shots, plugin.names));
        }
        plugin.harness.WaitForPresses();
        const std::vector<std::string> acts = plugin.ActsSince(calls);
        // In arrival order: what reached Vorlane is the inputs' calls with only merged
        // shot presses and gos left out, every toggle press among them.
        size_t at = 0;
        for (const std::string& act : acts) {
            while (at < expected.size() && expected[at] != act) {
                EXPECT_NE(expected[at].rfind("SetAutoLive", 0), 0u) << "a toggle press was lost";
                ++at;
            }
            ASSERT_LT(at, expected.size()) << act << " came out of order";
            ++at;
        }
        const json after = plugin.Sim().Call("sim.State");
        for (int layer = 1; layer <= 2; ++layer) {
            EXPECT_EQ(after["layers"][layer - 1]["preview"], model.preview[layer]) << layer;
            EXPECT_EQ(after["layers"][layer - 1]["live"], model.live[layer]) << layer;
        }
        EXPECT_EQ(after["autoLive"], model.autoLive);
    }
}

/// Item 1 and the hold: a tap of a third of a second never stops, a hold of 1.2 s stops once,
/// whatever runs meanwhile.
TEST(HoldTest, ATapNeverStopsAndAHoldStopsOnceWhateverRunsMeanwhile) {
    for (const int slowMs : {0, 800}) {
        SCOPED_TRACE(slowMs);
        for (const int heldMs : {300, 1200}) {
            SCOPED_TRACE(heldMs);
            Overlap plugin;
            plugin.Sim().Call("StartBroadcast");
            plugin.Sim().Call("sim.Fault", {"SetActiveShot", "delay", slowMs});
            const size_t calls = plugin.harness.CallMark();
            const size_t mark = plugin.harness.Mark();
            if (slowMs > 0) plugin.Input("down", "kA");
            std::this_thread::sleep_for(20ms);
            plugin.Input("down", "bc");
            std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
            plugin.Input("up", "bc");
            std::this_thread::sleep_for(1500ms);
            plugin.harness.WaitForPresses();
            const std::vector<std::string> acts = plugin.ActsSince(calls);
            const auto stops = std::count(acts.begin(), acts.end(), "StopBroadcast");
            EXPECT_EQ(stops, heldMs >= 1000 ? 1 : 0);
            EXPECT_EQ(plugin.Sim().Call("sim.State")["broadcasting"], heldMs < 1000);
            // A tap too short says so on the key.
            bool holdTitle = false;
            for (const json& title : plugin.harness.EventsSince(mark, "setTitle", "bc")) {
                holdTitle = holdTitle || title["payload"]["title"] == kHoldToStopTitle;
            }
            EXPECT_TRUE(holdTitle);
        }
    }
}

/// Item 6: with every call slow, the event thread is free at once, and a press that cannot
/// start within a second of its arrival is dropped with the alert.
TEST(PressPathTest, APressThatCannotStartWithinASecondNeverReachesVorlane) {
    // The link thread sleeps meanwhile, so only the presses meet the slow calls.
    Overlap plugin(2000, std::chrono::milliseconds(10000));
    plugin.Sim().Call("sim.Fault", {"*", "delay", 1500});
    const size_t calls = plugin.harness.CallMark();
    const size_t mark = plugin.harness.Mark();
    for (const auto& [gesture, context] : std::vector<std::pair<std::string, std::string>>{
             {"down", "kA"}, {"down", "kB"}, {"push", "dial"}, {"down", "al"}}) {
        const Clock::time_point posted = Clock::now();
        plugin.Input(gesture, context);
        EXPECT_LT(Clock::now() - posted, 100ms) << context;
        std::this_thread::sleep_for(100ms);
    }
    for (const char* context : {"kB", "dial", "al"}) {
        EXPECT_TRUE(plugin.harness.WaitEvent("showAlert", context, mark)) << context;
    }
    plugin.harness.WaitForPresses();
    plugin.Sim().Call("sim.Fault", {"*", "none", 0});
    EXPECT_EQ(plugin.ActsSince(calls), std::vector<std::string>{"SetActiveShot A"});
}

/// Item 7: a call Vorlane carried out but answered after the call time-out is not reported
/// as failed: the log says it was not answered in time, and the keys show the truth within
/// one read, long before the next cycle would have come.
TEST(PressPathTest, ACallAnsweredTooLateIsReadAgainAtOnceNotReportedAsFailed) {
    Overlap plugin(1000, std::chrono::milliseconds(8000));
    plugin.Sim().Call("sim.Fault", {"SetActiveShot", "delay", 1300});
    const size_t mark = plugin.harness.Mark();
    plugin.Input("down", "kA");
    const auto logged = plugin.harness.WaitLog(VorlanePlugin::kNoAnswerInTime, mark);
    ASSERT_TRUE(logged);
    const Clock::time_point noAnswer = Clock::now();
    ASSERT_TRUE(plugin.harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "setImage" && m.value("context", "") == "kA" &&
                   H::Picture(m) == "layer1Preview";
        },
        H::kWait, mark));
    EXPECT_LT(Clock::now() - noAnswer, 3s);
    EXPECT_TRUE(plugin.harness.EventsSince(mark, "showAlert", "kA").empty());
    for (const std::string& line : plugin.harness.LogsSince(mark)) {
        EXPECT_EQ(line.find("did not carry out"), std::string::npos) << line;
    }
}

/// A read that Vorlane left unanswered changed nothing, so the press did nothing: unlike a
/// change that went unanswered, it shows the alert, and nothing reaches Vorlane after it.
struct UnansweredRead {
    const char* hung;
    const char* gesture;
    const char* context;
};

void PrintTo(const UnansweredRead& read, std::ostream* out) {
    *out << read.hung << " hung, " << read.gesture << " " << read.context;
}

class UnansweredReadTest : public ::testing::TestWithParam<UnansweredRead> {};

TEST_P(UnansweredReadTest, APressWhoseReadGoesUnansweredShowsTheAlert) {
    const UnansweredRead& read = GetParam();
    // The link thread sleeps meanwhile, so only the press meets the hung call.
    Overlap plugin(400, std::chrono::milliseconds(10000));
    plugin.Sim().Call("sim.Fault", {read.hung, "hang", 0});
    const size_t calls = plugin.harness.CallMark();
    const size_t mark = plugin.harness.Mark();
    plugin.Input(read.gesture, read.context);
    EXPECT_TRUE(plugin.harness.WaitEvent("showAlert", read.context, mark));
    plugin.harness.WaitForPresses();
    plugin.Sim().Call("sim.Fault", {"*", "none", 0});
    EXPECT_TRUE(plugin.ActsSince(calls).empty());
    const std::vector<std::string> logs = plugin.harness.LogsSince(mark);
    // "... did not answer in time", or for a toggle "... did not answer the read of its state".
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& line) {
        return line.rfind("Key press did nothing: Vorlane did not answer", 0) == 0;
    }));
    EXPECT_EQ(std::find(logs.begin(), logs.end(), VorlanePlugin::kNoAnswerInTime), logs.end());
}

INSTANTIATE_TEST_SUITE_P(Reads, UnansweredReadTest,
                         ::testing::Values(UnansweredRead{"SwitchLayer", "down", "kA"},
                                           UnansweredRead{"GetShotIDByIndex", "down", "kB"},
                                           UnansweredRead{"SwitchLayer", "push", "dial"},
                                           UnansweredRead{"IsVorlaneRunning", "down", "al"},
                                           UnansweredRead{"IsBroadcasting", "down", "bc"},
                                           UnansweredRead{"IsRecording", "down", "rec-start"}),
                         [](const ::testing::TestParamInfo<UnansweredRead>& info) {
                             std::string name =
                                 std::string(info.param.hung) + "_" + info.param.context;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

/// Item 4: a push takes the shot its strip showed, wherever it sits now, or nothing.
TEST(PressPathTest, APushTakesTheShotTheStripShowedOrNothing) {
    // The link thread sleeps, so the strip shows the layer as it was before it changed.
    Overlap plugin(2000, std::chrono::milliseconds(10000));
    plugin.harness.Post("dialRotate", H::kLayerDial, "dial", {{"ticks", 2}, {"settings", {}}});
    // Another operator puts a shot at the front of the layer.
    plugin.Sim().Call("sim.SetLayer", {1, {"X", "A", "B", "C"}});
    size_t calls = plugin.harness.CallMark();
    plugin.Input("push", "dial");
    plugin.harness.WaitForPresses();
    EXPECT_EQ(plugin.ActsSince(calls), std::vector<std::string>{"SetActiveShot B"});

    // Then the shot leaves the layer: nothing goes on air, the dial shows the alert, and its
    // strip follows Vorlane again.
    plugin.Sim().Call("sim.SetLayer", {1, {"X", "A", "C"}});
    calls = plugin.harness.CallMark();
    const size_t mark = plugin.harness.Mark();
    plugin.Input("push", "dial");
    plugin.harness.WaitForPresses();
    EXPECT_TRUE(plugin.ActsSince(calls).empty());
    EXPECT_EQ(plugin.harness.EventsSince(mark, "showAlert", "dial").size(), 1u);
    EXPECT_TRUE(plugin.harness.Host().WaitForMessage(
        [](const json& m) {
            // The pushed shot, gone from the layer, was its preview: now there is none.
            return m.value("event", "") == "setFeedback" && m.value("context", "") == "dial" &&
                   m["payload"].contains("preview") &&
                   m["payload"]["preview"].value("value", "") == "PVW none";
        },
        5s, mark));
}

}  // namespace
