// The link to Vorlane through the real program and the real simulator: launch,
// polling, terminate, Vorlane going away and coming back.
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

/// Registers two shot keys, one in name mode, and three toggle keys on screen.
void RegisterKeys(PluginHarness& harness) {
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.Sim().Call("sim.SetLayer", {3, {"Close", "Wide"}});
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.SendSettings(H::kShot, "n-shot", H::ShotSettings(5, 4, "name", "Wide"));
    harness.Send("willAppear", H::kBroadcast, "t-broadcast", TestHost::ActionPayload());
    harness.Send("willAppear", H::kRecord, "t-record", TestHost::ActionPayload());
    harness.Send("willAppear", H::kAutoLive, "t-autolive", TestHost::ActionPayload());
    harness.Barrier();
}

TEST(VorlanePluginLinkTest, LaunchPollsRepaintsAndTerminateClears) {
    PluginHarness harness;
    RegisterKeys(harness);

    const size_t launch = harness.Mark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitLog(kPollingLog, launch));
    // Two whole cycles: every one repaints all keys and writes the name key's settings.
    const size_t calls = harness.CallMark();
    ASSERT_TRUE(harness.WaitForCycles(calls, 3));
    const size_t linked = harness.Barrier();
    EXPECT_EQ(harness.LogsSince(launch), (std::vector<std::string>{kLaunchLog, kPollingLog}));
    const json resolved = {
        {"event", "setSettings"},
        {"context", "n-shot"},
        {"payload", {{"mode", "name"}, {"layer", "3"}, {"index", "2"}, {"name", "Wide"}}}};
    size_t writeBacks = 0;
    for (const json& message : harness.EventsSince(launch, "setSettings")) {
        EXPECT_EQ(message, resolved);
        ++writeBacks;
    }
    EXPECT_GE(writeBacks, 2u);
    EXPECT_EQ(harness.LatestPictures(launch),
              (std::map<std::string, std::string>{{"a-shot", "layer1"},
                                                  {"n-shot", "layer3"},
                                                  {"t-broadcast", "broadcastImageOFF"},
                                                  {"t-record", "recordImageOFF"},
                                                  {"t-autolive", "autoLiveImageOFF"}}));
    EXPECT_GE(harness.EventsSince(launch, "setImage", "t-record").size(), 2u);

    // The toggles follow Vorlane at the next cycle.
    harness.Sim().Call("StartRecording");
    const size_t recording = harness.Mark();
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "setImage" && m.value("context", "") == "t-record" &&
                   H::Picture(m) == "recordImage";
        },
        H::kWait, recording));

    // A second launch while linked only logs.
    size_t mark = harness.Mark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitLog(kAlreadyLog, mark));
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kAlreadyLog}));

    // Terminate: the shot keys show their layer's unmapped picture, toggles keep theirs,
    // and presses are ignored afterwards.
    mark = harness.Mark();
    harness.Terminate();
    ASSERT_TRUE(harness.WaitLog(kTerminateLog, mark));
    const size_t terminated = harness.Barrier();
    const std::vector<json> after = harness.MessagesSince(mark);
    std::vector<std::string> described;
    for (size_t at = 0; at + mark < terminated; ++at) {
        const json& message = after[at];
        if (message.value("event", "") == "setImage") {
            described.push_back(message.value("context", "") + ":" + H::Picture(message));
        }
    }
    // Frames of the last cycle may come before the terminate's own: look at the tail.
    ASSERT_GE(described.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(described.end() - 2, described.end()),
              (std::vector<std::string>{"a-shot:unmappedLayer1", "n-shot:unmappedLayer3"}));
    const size_t terminateLog = *harness.WaitLog(kTerminateLog, mark);
    for (const json& message : harness.MessagesSince(terminateLog)) {
        EXPECT_EQ(message.value("context", "").rfind("t-", 0), std::string::npos) << message;
    }

    const size_t quiet = harness.CallMark();
    mark = harness.Mark();
    for (const char* action : {H::kShot, H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive}) {
        harness.Send("keyDown", action, "a-shot");
    }
    harness.Barrier();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a polling cycle would show
    harness.Barrier();
    EXPECT_EQ(harness.Calls().size(), quiet) << json(harness.Calls());
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());
    (void)linked;
}

TEST(VorlanePluginLinkTest, TerminateWithoutLaunchOnlyLogs) {
    PluginHarness harness;
    RegisterKeys(harness);
    const size_t mark = harness.Mark();
    harness.Terminate();
    const size_t barrier = harness.Barrier();
    const std::vector<json> sent = harness.MessagesSince(mark);
    ASSERT_EQ(barrier - mark, 1u) << json(sent);
    EXPECT_EQ(sent[0], (json{{"event", "logMessage"}, {"payload", {{"message", kTerminateLog}}}}));
}

TEST(VorlanePluginLinkTest, VorlaneGoingAwayAndComingBack) {
    PluginHarness harness;
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");

    // Vorlane quits: the polling thread notices, clears the keys and ends.
    size_t mark = harness.Mark();
    harness.Sim().Stop();
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "n-shot" && H::Picture(m) == "unmappedLayer3";
        },
        H::kWait, mark));
    EXPECT_EQ(harness.LatestPictures(mark)["a-shot"], "unmappedLayer1");

    // Presses are ignored; nothing is polled.
    mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "a-shot");
    harness.Send("keyDown", H::kGo, "go");
    harness.Barrier();
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());

    // A terminate joins the ended thread and repaints the shot keys once more.
    mark = harness.Mark();
    harness.Terminate();
    ASSERT_TRUE(harness.WaitLog(kTerminateLog, mark));
    harness.Barrier();
    EXPECT_EQ(harness.LatestPictures(mark),
              (std::map<std::string, std::string>{{"a-shot", "unmappedLayer1"},
                                                  {"n-shot", "unmappedLayer3"}}));

    // Vorlane comes back and is launched again.
    harness.StartSimulator();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    mark = harness.Mark();
    harness.LaunchAndWaitForRepaint("a-shot");
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "a-shot" && H::Picture(m) == "layer1";
        },
        H::kWait, mark));

    // Lost again, and this time launched again without a terminate in between: the ended
    // thread is joined before the new one starts.
    mark = harness.Mark();
    harness.Sim().Stop();
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));
    harness.StartSimulator();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    mark = harness.Mark();
    harness.Launch();
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "a-shot" && H::Picture(m) == "layer1";
        },
        H::kWait, mark));
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kPollingLog}));
    EXPECT_TRUE(harness.Program().Running());
}

TEST(VorlanePluginLinkTest, LaunchWaitLeavesTheEventThreadFree) {
    PluginHarness::Options options;
    options.simulator = false;
    PluginHarness harness(options);
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.Barrier();

    size_t mark = harness.Mark();
    harness.Launch();
    // Vorlane is absent, and still every other event is handled.
    harness.Send("willAppear", H::kRecord, "t-record", TestHost::ActionPayload());
    ASSERT_TRUE(harness.WaitEvent("setImage", "t-record", mark));
    harness.Barrier();

    // A terminate ends the wait, and drops the bridge so that a later launch goes ahead.
    size_t before = harness.Mark();
    harness.Terminate();
    ASSERT_TRUE(harness.WaitLog(kCancelledLog, before));
    harness.Barrier();
    EXPECT_EQ(harness.LogsSince(mark),
              (std::vector<std::string>{kLaunchLog, kTerminateLog, kCancelledLog}));
    EXPECT_TRUE(harness.EventsSince(before, "setImage").empty());

    // Launched while absent, found once it appears.
    mark = harness.Mark();
    harness.Launch();
    harness.Barrier();
    harness.StartSimulator();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "a-shot" && H::Picture(m) == "layer1";
        },
        H::kWait, mark));
    EXPECT_EQ(harness.LogsSince(mark), (std::vector<std::string>{kLaunchLog, kPollingLog}));
}

TEST(VorlanePluginLinkTest, HungVorlaneCallsDoNotHoldTheEventThread) {
    PluginHarness::Options options;
    options.callTimeoutMs = 3000;
    PluginHarness harness(options);
    RegisterKeys(harness);
    // Vorlane does not answer: the launch wait hangs in its call until the time-out.
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "hang", 0});
    size_t mark = harness.Mark();
    const size_t calls = harness.CallMark();
    harness.Launch();
    const auto deadline = std::chrono::steady_clock::now() + H::kWait;
    while (harness.CallsOnConnectionOf(calls, "IsVorlaneRunning").empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(harness.CallsOnConnectionOf(calls, "IsVorlaneRunning").empty());
    // While that call hangs, events are served.
    harness.Send("willAppear", H::kRecord, "t-record-2", TestHost::ActionPayload());
    ASSERT_TRUE(harness.WaitEvent("setImage", "t-record-2", mark));
    harness.Send("propertyInspectorDidAppear", H::kShot, "page");
    ASSERT_TRUE(harness.WaitEvent("sendToPropertyInspector", "page", mark));
    EXPECT_EQ(harness.LogsSince(mark), std::vector<std::string>{kLaunchLog});

    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "none", 0});
    ASSERT_TRUE(harness.WaitLog(kPollingLog, mark));
    ASSERT_TRUE(harness.WaitEvent("setImage", "a-shot", mark));

    // A failing activation: the press still repaints, and the next one works.
    harness.Sim().Call("sim.Fault", {"SetActiveShot", "error", 0});
    mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "a-shot");
    ASSERT_TRUE(harness.WaitEvent("setImage", "a-shot", mark));
    harness.Sim().Call("sim.Fault", {"SetActiveShot", "none", 0});
    const size_t pressCalls = harness.CallMark();
    harness.Send("keyDown", H::kShot, "a-shot");
    harness.Barrier();
    const std::vector<json> press = harness.CallsOnConnectionOf(pressCalls, "SetActiveShot");
    ASSERT_FALSE(press.empty());
    const int intro = harness.Sim().Call("sim.State")["layers"][0]["shots"][1]["id"];
    EXPECT_EQ(harness.Sim().Call("sim.State")["layers"][0]["preview"], intro);
}

TEST(VorlanePluginLinkTest, TerminateStopsASlowCatalogueReadEarly) {
    PluginHarness harness;
    std::vector<std::string> many;
    for (int shot = 0; shot < 60; ++shot) many.push_back("Shot " + std::to_string(shot));
    harness.Sim().Call("sim.SetLayer", {1, many});
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.Barrier();
    harness.LaunchAndWaitForRepaint("a-shot");

    // Every live-state read is now slow (just inside the call time-out, so the connection
    // and its selected layer stay): a full catalogue read would take most of a minute.
    harness.Sim().Call("sim.Fault", {"IsShotIDLive", "delay", 700});
    ASSERT_TRUE(harness.WaitForCalls(harness.CallMark(), "IsShotIDLive", 1));

    // Meanwhile the event thread serves events that need no catalogue.
    size_t mark = harness.Mark();
    harness.Send("willAppear", H::kAutoLive, "t-autolive", TestHost::ActionPayload());
    ASSERT_TRUE(harness.WaitEvent("setImage", "t-autolive", mark));

    // The terminate is done (its repaint arrives) long before the read could have ended.
    mark = harness.Mark();
    harness.Terminate();
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "a-shot" && H::Picture(m) == "unmappedLayer1";
        },
        H::kWait, mark));
}

TEST(VorlanePluginLinkTest, LosingVorlaneNeverCutsIntoAPressOnTheSameBridge) {
    PluginHarness::Options options;
    options.callTimeoutMs = 6000;
    PluginHarness harness(options);
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.Barrier();
    harness.LaunchAndWaitForRepaint("a-shot");

    // Right after a cycle has ended (its last call reads auto-live), make the next cycle
    // find Vorlane gone while a press is in the middle of its slow call group.
    ASSERT_TRUE(harness.WaitForCalls(harness.CallMark(), "IsAutoLiveOn", 1,
                                     std::chrono::milliseconds(5)));
    harness.Sim().Call("sim.Fault", {"GetShotIDByIndex", "delay", 3000});
    harness.Sim().Call("sim.Fault", {"IsVorlaneRunning", "error", 0});
    const size_t pressCalls = harness.CallMark();
    const size_t mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "a-shot");
    ASSERT_TRUE(harness.WaitLog(kLostLog, mark));

    // The bridge is let go, and the keys cleared, only once the press's group is over:
    // when the cleared picture arrives, Vorlane has already seen the activation.
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "a-shot" && H::Picture(m) == "unmappedLayer1";
        },
        H::kWait, mark));
    std::vector<json> group;
    for (size_t at = pressCalls; at < harness.Calls().size(); ++at) {
        const std::string op = harness.Calls()[at].value("op", "");
        if (op == "SwitchLayer" || op == "GetShotIDByIndex" || op == "SetActiveShot") {
            group.push_back(harness.Calls()[at]);
        }
    }
    ASSERT_EQ(group.size(), 3u) << json(group);
    EXPECT_EQ(group[0]["conn"], group[1]["conn"]) << json(group);
    EXPECT_EQ(group[1]["conn"], group[2]["conn"]) << json(group);
}

TEST(VorlanePluginLinkTest, CycleWithoutAReadyDocumentSendsNothing) {
    PluginHarness harness;
    RegisterKeys(harness);
    harness.LaunchAndWaitForRepaint("a-shot");

    harness.Sim().Call("sim.SetReady", {false});
    const size_t calls = harness.CallMark();
    ASSERT_TRUE(harness.WaitForCycles(calls, 1));
    // Everything the cycles before sent has been written by now.
    const size_t mark = harness.Barrier() + 1;
    ASSERT_TRUE(harness.WaitForCycles(calls, 3));
    harness.Barrier();
    EXPECT_TRUE(harness.EventsSince(mark, "setImage").empty());
    EXPECT_TRUE(harness.EventsSince(mark, "setSettings").empty());

    harness.Sim().Call("sim.SetReady", {true});
    ASSERT_TRUE(harness.WaitEvent("setImage", "a-shot", mark));
}

}  // namespace
