// The link to Vorlane through real bridges and the real simulator: launch, polling,
// terminate, Vorlane going away and coming back by itself.
#include <gtest/gtest.h>

#include <thread>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

const char* const kLaunchLog = "ApplicationDidLaunch";
const char* const kTerminateLog = "ApplicationDidTerminate";
const char* const kPollingLog = "Starting polling thread for Vorlane";
const char* const kAlreadyLog =
    "ERROR: ApplicationDidLaunch() called but we've already initialized our Vorlane "
    "interface... triggering early return";
const char* const kCancelledLog =
    "ERROR: ApplicationDidTerminate() called before we found Vorlane in running object table "
    "via COM...exiting polling loop in ApplicationDidLaunch()";
const char* const kLostLog = "ERROR: Vorlane not detected in running object table -- exiting";

const std::map<std::string, std::string> kUnlinkedPictures = {{"a-shot", "unmappedLayer1"},
                                                              {"n-shot", "unmappedLayer3"},
                                                              {"t-broadcast", ""},
                                                              {"t-record", ""},
                                                              {"t-autolive", ""}};

/// Registers two shot keys, one in name mode, and three toggle keys on screen.
void RegisterKeys(PluginHarness& harness) {
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.Sim().Call("sim.SetLayer", {3, {"Close", "Wide"}});
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.SendSettings(H::kShot, "n-shot", H::ShotSettings(5, 4, "name", "Wide"));
    harness.Send("willAppear", H::kBroadcast, "t-broadcast");
    harness.Send("willAppear", H::kRecord, "t-record");
    harness.Send("willAppear", H::kAutoLive, "t-autolive");
}

/// Waits until every key in `pictures` shows its picture, counting from `mark`.
void WaitForPictures(PluginHarness& harness, size_t mark,
                     const std::map<std::string, std::string>& pictures) {
    const bool shown = harness.Host().WaitFor([&](const std::vector<json>& all) {
        std::map<std::string, std::string> latest;
        for (size_t at = mark; at < all.size(); ++at) {
            if (all[at].value("event", "") != "setImage") continue;
            latest[all[at].value("context", "")] = H::Picture(all[at]);
        }
        for (const auto& [context, picture] : pictures) {
            const auto found = latest.find(context);
            if (found == latest.end() || found->second != picture) return false;
        }
        return true;
    });
    ASSERT_TRUE(shown) << json(harness.LatestPictures(mark)).dump();
}

TEST(VorlaneLinkTest, LaunchPollsRepaintsChangesOnlyAndTerminateClears) {
    PluginHarness harness;
    const size_t start = harness.Mark();
    RegisterKeys(harness);
    // Before any link the toggles show their neutral picture, not "off"; the name key has
    // not found its shot yet.
    std::map<std::string, std::string> unlinked = kUnlinkedPictures;
    unlinked["n-shot"] = "unmappedLayer5";
    EXPECT_EQ(harness.LatestPictures(start), unlinked);

    const size_t launch = harness.Mark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitLog(kPollingLog, launch));
    WaitForPictures(harness, launch,
                    {{"a-shot", "layer1"},
                     {"n-shot", "layer3"},
                     {"t-broadcast", "broadcastImageOFF"},
                     {"t-record", "recordImageOFF"},
                     {"t-autolive", "autoLiveImageOFF"}});
    // Several more whole cycles: nothing changed, so nothing more is sent, and the name
    // key's settings were written back once.
    const size_t calls = harness.CallMark();
    ASSERT_TRUE(harness.WaitForCycles(calls, 4));
    EXPECT_EQ(harness.LogsSince(launch), (std::vector<std::string>{kLaunchLog, kPollingLog}));
    const json resolved = {
        {"event", "setSettings"},
        {"context", "n-shot"},
        {"payload", {{"mode", "name"}, {"layer", "3"}, {"index", "2"}, {"name", "Wide"}}}};
    EXPECT_EQ(harness.EventsSince(launch, "setSettings"), std::vector<json>{resolved});
    for (const char* context : {"a-shot", "n-shot", "t-broadcast", "t-record", "t-autolive"}) {
        EXPECT_EQ(harness.EventsSince(launch, "setImage", context).size(), 1u) << context;
    }

    // The toggles follow Vorlane at the next cycle; only the key that changed is sent.
    size_t mark = harness.Mark();
    harness.Sim().Call("StartRecording");
    WaitForPictures(harness, mark, {{"t-record", "recordImage"}});
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));
    EXPECT_EQ(harness.LatestPictures(mark),
              (std::map<std::string, std::string>{{"t-record", "recordImage"}}));

    // A second launch while linked only logs.
    mark = harness.Mark();
    harness.Launch();
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kAlreadyLog}));

    // Terminate: the shot keys show their layer's unmapped picture, the toggles their
    // neutral one (Vorlane still records, but that is no longer known), and presses
    // afterwards reach nothing: each key shows the host's alert.
    mark = harness.Mark();
    harness.Terminate();
    EXPECT_EQ(harness.LogsSince(mark), std::vector<std::string>{kTerminateLog});
    EXPECT_EQ(harness.LatestPictures(mark), kUnlinkedPictures);

    const size_t quiet = harness.CallMark();
    mark = harness.Mark();
    for (const char* action : {H::kShot, H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive}) {
        harness.Send("keyDown", action, "a-shot");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a polling cycle would show
    EXPECT_EQ(harness.Calls().size(), quiet) << json(harness.Calls());
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());
    EXPECT_EQ(harness.EventsSince(mark, "showAlert", "a-shot").size(), 5u);
}

TEST(VorlaneLinkTest, AKeyThatReappearsWhileVorlaneIsGoneNeverLooksUsable) {
    PluginHarness harness;
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");
    harness.Terminate();
    // A page or profile switch shows the key afresh: willDisappear, willAppear, then its
    // settings. The catalogue of the last link still lists its shot.
    for (const bool lost : {false, true}) {
        if (lost) {
            const size_t relaunch = harness.Mark();
            harness.Launch();
            ASSERT_TRUE(harness.WaitLog(kPollingLog, relaunch));
            const size_t mark = harness.Mark();
            harness.Sim().Stop();
            ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
        }
        const size_t mark = harness.Mark();
        harness.Send("willDisappear", H::kShot, "a-shot");
        harness.Send("willAppear", H::kShot, "a-shot");
        harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
        harness.SendSettings(H::kShot, "n-shot", H::ShotSettings(5, 4, "name", "Wide"));
        const auto pictures = harness.LatestPictures(mark);
        EXPECT_EQ(pictures.at("a-shot"), "unmappedLayer1") << (lost ? "lost" : "terminated");
        EXPECT_EQ(pictures.at("n-shot"), "unmappedLayer3") << (lost ? "lost" : "terminated");
    }
}

TEST(VorlaneLinkTest, TerminateWithoutLaunchOnlyLogs) {
    PluginHarness harness;
    RegisterKeys(harness);
    const size_t mark = harness.Mark();
    harness.Terminate();
    EXPECT_EQ(
        harness.MessagesSince(mark),
        std::vector<json>({{{"event", "logMessage"}, {"payload", {{"message", kTerminateLog}}}}}));
}

TEST(VorlaneLinkTest, VorlaneQuittingAndComingBackRelinksWithoutALaunch) {
    PluginHarness harness;
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");
    harness.Sim().Call("StartBroadcast");
    WaitForPictures(harness, 0, {{"t-broadcast", "broadcastImage"}});

    // Vorlane quits: the keys show as unknown; "ON AIR" is not claimed any more.
    size_t mark = harness.Mark();
    harness.Sim().Stop();
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    WaitForPictures(harness, mark, kUnlinkedPictures);

    // Presses reach nothing while Vorlane is away.
    mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "a-shot");
    harness.Send("keyDown", H::kGo, "go");
    harness.Send("keyDown", H::kBroadcast, "t-broadcast");
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());
    EXPECT_EQ(harness.EventsSince(mark, "showAlert").size(), 3u);

    // A second launch while waiting does no harm.
    mark = harness.Mark();
    harness.Launch();
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kAlreadyLog}));

    // Vorlane comes back (its show starts afresh): the link returns by itself.
    mark = harness.Mark();
    harness.StartSimulator();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.Sim().Call("sim.SetLayer", {3, {"Close", "Wide"}});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    WaitForPictures(harness, mark,
                    {{"a-shot", "layer1"},
                     {"n-shot", "layer3"},
                     {"t-broadcast", "broadcastImageOFF"},
                     {"t-record", "recordImageOFF"},
                     {"t-autolive", "autoLiveImageOFF"}});
    EXPECT_EQ(harness.LogsSince(mark), std::vector<std::string>{kPollingLog});

    // And presses act again.
    const size_t calls = harness.CallMark();
    harness.Send("keyDown", H::kShot, "a-shot");
    EXPECT_EQ(harness.CallsOnConnectionOf(calls, "SetActiveShot").size(), 3u);
}

TEST(VorlaneLinkTest, AVorlaneThatStopsAnsweringIsWaitedForAgain) {
    PluginHarness::Options options;
    options.callTimeoutMs = 500;
    PluginHarness harness(options);
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");

    // One answer slower than the call time-out is a lost Vorlane...
    size_t mark = harness.Mark();
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "hang", 0});
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    WaitForPictures(harness, mark, kUnlinkedPictures);

    // ...but not for good: once it answers again, the link is back without a launch.
    mark = harness.Mark();
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "none", 0});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    WaitForPictures(harness, mark, {{"a-shot", "layer1"}, {"t-record", "recordImageOFF"}});

    // Lost again, then terminated while waiting: the wait ends at once, and a later launch
    // goes ahead.
    mark = harness.Mark();
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "error", 0});
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    mark = harness.Mark();
    const auto started = std::chrono::steady_clock::now();
    harness.Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_TRUE(harness.WaitLog(kCancelledLog, mark));
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kTerminateLog, kCancelledLog}));

    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "none", 0});
    mark = harness.Mark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    WaitForPictures(harness, mark, {{"a-shot", "layer1"}});
}

TEST(VorlaneLinkTest, LaunchWaitLeavesTheEventThreadFree) {
    PluginHarness::Options options;
    options.simulator = false;
    PluginHarness harness(options);
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));

    size_t mark = harness.Mark();
    harness.Launch();
    // Vorlane is absent, and still every other event is handled.
    harness.Send("willAppear", H::kRecord, "t-record");
    ASSERT_TRUE(harness.WaitEvent("setImage", "t-record", mark));

    // A terminate ends the wait, sends no picture (nothing was linked), and drops the
    // bridge so that a later launch goes ahead.
    const size_t before = harness.Mark();
    harness.Terminate();
    ASSERT_TRUE(harness.WaitLog(kCancelledLog, before));
    EXPECT_EQ(harness.LogsSince(mark),
              (std::vector<std::string>{kLaunchLog, kTerminateLog, kCancelledLog}));
    EXPECT_TRUE(harness.EventsSince(before, "setImage").empty());

    // Launched while absent, found once it appears.
    mark = harness.Mark();
    harness.Launch();
    harness.StartSimulator();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    WaitForPictures(harness, mark, {{"a-shot", "layer1"}, {"t-record", "recordImageOFF"}});
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kPollingLog}));
}

TEST(VorlaneLinkTest, HungVorlaneCallsDoNotHoldTheEventThread) {
    PluginHarness::Options options;
    options.callTimeoutMs = 3000;
    PluginHarness harness(options);
    RegisterKeys(harness);
    // Vorlane does not answer: the launch wait hangs in its call until the time-out.
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "hang", 0});
    size_t mark = harness.Mark();
    const size_t calls = harness.CallMark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitForCalls(calls, "IsVorlaneRunning", 1));
    // While that call hangs, events are served.
    const auto started = std::chrono::steady_clock::now();
    harness.Send("willAppear", H::kRecord, "t-record-2");
    harness.Send("propertyInspectorDidAppear", H::kShot, "page");
    // A second launch too: it never waits for the bridge lock the hung call holds.
    harness.Launch();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(harness.EventsSince(mark, "setImage", "t-record-2").size(), 1u);
    EXPECT_EQ(harness.EventsSince(mark, "sendToPropertyInspector", "page").size(), 1u);
    EXPECT_EQ(harness.LogsSince(mark),
              (std::vector<std::string>{kLaunchLog, kLaunchLog, kAlreadyLog}));

    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "none", 0});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    WaitForPictures(harness, mark, {{"a-shot", "layer1"}});

    // A failing activation paints nothing and shows the host's alert; the next one works.
    harness.Sim().Call("sim.Fault", {"SetActiveShot", "error", 0});
    mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "a-shot");
    EXPECT_TRUE(harness.EventsSince(mark, "setImage", "a-shot").empty());
    EXPECT_EQ(harness.EventsSince(mark, "showAlert", "a-shot").size(), 1u);
    harness.Sim().Call("sim.Fault", {"SetActiveShot", "none", 0});
    const size_t pressCalls = harness.CallMark();
    harness.Send("keyDown", H::kShot, "a-shot");
    ASSERT_FALSE(harness.CallsOnConnectionOf(pressCalls, "SetActiveShot").empty());
    const int intro = harness.Sim().Call("sim.State")["layers"][0]["shots"][1]["id"];
    EXPECT_EQ(harness.Sim().Call("sim.State")["layers"][0]["preview"], intro);
}

TEST(VorlaneLinkTest, LosingVorlaneNeverCutsIntoAPressOnTheSameBridge) {
    PluginHarness::Options options;
    options.callTimeoutMs = 6000;
    PluginHarness harness(options);
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.LaunchAndWaitForRepaint("a-shot");
    // From now on every catalogue read fails at its first name, so the only shot lookups
    // Vorlane sees are the press's.
    harness.Sim().Call("sim.Fault", {"GetShotNameWithIndex", "error", 0});
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));

    // Vorlane goes while a press, on another thread, is in the middle of its call group.
    harness.Sim().Call("sim.Fault", {"GetShotIDByIndex", "delay", 1500});
    const size_t pressCalls = harness.CallMark();
    const size_t mark = harness.Mark();
    std::thread press([&] { harness.Send("keyDown", H::kShot, "a-shot"); });
    const bool pressed =
        harness.WaitForCalls(pressCalls, "GetShotIDByIndex", 1, std::chrono::milliseconds(5));
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "error", 0});
    press.join();
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    WaitForPictures(harness, mark, {{"a-shot", "unmappedLayer1"}});

    // The connection was closed only after the group: all three calls went over one.
    const std::vector<json> group = harness.CallsOnConnectionOf(pressCalls, "SetActiveShot");
    std::vector<std::string> ops;
    for (const json& call : group) ops.push_back(call.value("op", ""));
    EXPECT_EQ(ops, (std::vector<std::string>{"SwitchLayer", "GetShotIDByIndex", "SetActiveShot"}))
        << json(group);
}

TEST(VorlaneLinkTest, CycleWithoutAReadyDocumentSendsNothing) {
    PluginHarness harness;
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");

    harness.Sim().Call("sim.SetReady", {false});
    const size_t calls = harness.CallMark();
    ASSERT_TRUE(harness.WaitForCycles(calls, 2));
    // A change in Vorlane that a repaint would show.
    const size_t mark = harness.Mark();
    harness.Sim().Call("StartRecording");
    ASSERT_TRUE(harness.WaitForCycles(calls, 4));
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());
    EXPECT_TRUE(harness.EventsSince(mark, "setSettings").empty());

    harness.Sim().Call("sim.SetReady", {true});
    WaitForPictures(harness, mark, {{"t-record", "recordImage"}});
}

}  // namespace
