// A slow or hung Vorlane during a show: events are served while the polling thread reads
// the catalogue slowly, and a terminate never waits for more than the call in flight.
#include <gtest/gtest.h>

#include <thread>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSlowCallMs = 200;

/// Three layers of twelve shots, a shot key on layer 3 and a multishot key.
void FillShow(PluginHarness& harness) {
    for (int layer = 1; layer <= 3; ++layer) {
        std::vector<std::string> names;
        for (int shot = 1; shot <= 12; ++shot) {
            names.push_back("S" + std::to_string(layer) + "-" + std::to_string(shot));
        }
        harness.Sim().Call("sim.SetLayer", {layer, names});
    }
    harness.SendSettings(H::kShot, "k3", H::ShotSettings(3, 2));
    harness.SendSettings(H::kShot, "k1", H::ShotSettings(1, 1));
}

/// The connection the polling thread reads the catalogue on: the first one since
/// `callMark` to ask for a shot by its position (no press is made meanwhile).
int ReaderConnection(PluginHarness& harness, size_t callMark) {
    for (size_t at = callMark; at < harness.Calls().size(); ++at) {
        if (harness.Calls()[at].value("op", "") == "GetShotIDByIndex") {
            return harness.Calls()[at].value("conn", -1);
        }
    }
    return -1;
}

json NamesFor(PluginHarness& harness) {
    const size_t mark = harness.Mark();
    harness.Send("propertyInspectorDidAppear", H::kShot, "page");
    const auto sent = harness.WaitEvent("sendToPropertyInspector", "page", mark);
    return sent ? (*sent)["payload"]["names"] : json();
}

TEST(LiveShowTest, EventsDuringASlowCatalogueReadAreServedAtOnce) {
    PluginHarness::Options options;
    options.callTimeoutMs = 4 * kSlowCallMs;
    PluginHarness harness(options);
    FillShow(harness);
    harness.LaunchAndWaitForRepaint("k3");
    // A settings page gets the whole show, read for it.
    ASSERT_EQ(NamesFor(harness).size(), 3u * 13u + 2u);

    // Every call now takes a fifth of a second: a whole read, which a settings page asks
    // for, takes half a minute. Wait until it is under way.
    harness.Sim().Call("sim.Fault", {"*", "delay", kSlowCallMs});
    const size_t slow = harness.CallMark();
    const size_t pagesAsked = harness.Mark();
    harness.Send("propertyInspectorDidAppear", H::kShot, "slow-page");
    ASSERT_TRUE(harness.WaitForCalls(slow, "GetShotIDByIndex", 1));
    const int reader = ReaderConnection(harness, slow);
    ASSERT_GE(reader, 0);

    // A press waits for the group of calls in flight at most (two calls, one more if it
    // came just as the read took the lock), then acts.
    const size_t pressCalls = harness.CallMark();
    Clock::time_point started = Clock::now();
    harness.Send("keyDown", H::kShot, "k3");
    const auto pressTook = Clock::now() - started;
    ASSERT_TRUE(harness.WaitForCalls(pressCalls, "SetActiveShot", 1));
    const std::vector<json>& calls = harness.Calls();
    size_t pressStart = calls.size();
    for (size_t at = pressCalls; at < calls.size(); ++at) {
        if (calls[at].value("conn", -1) != reader && calls[at].value("op", "") == "SwitchLayer") {
            pressStart = at;
            break;
        }
    }
    ASSERT_LT(pressStart, calls.size()) << json(calls).dump();
    size_t readerCallsBefore = 0;
    for (size_t at = pressCalls; at < pressStart; ++at) {
        readerCallsBefore += calls[at].value("conn", -1) == reader;
    }
    EXPECT_LE(readerCallsBefore, 4u) << json(calls).dump();
    EXPECT_LT(pressTook, milliseconds(10 * kSlowCallMs));
    const json state = harness.Sim().Call("sim.State");
    EXPECT_EQ(state["layers"][2]["preview"], state["layers"][2]["shots"][2]["id"]);

    // The read then selects its own layer again before its next call that relies on the
    // selection, for a Vorlane whose layer selection all callers would share.
    ASSERT_TRUE(harness.WaitForCalls(pressStart + 3, "GetShotIDByIndex", 1));
    const std::vector<json>& later = harness.Calls();
    for (size_t at = pressStart; at < later.size(); ++at) {
        const std::string op = later[at].value("op", "");
        if (later[at].value("conn", -1) != reader || op == "IsShotIDInPreview" ||
            op == "IsShotIDLive") {
            continue;
        }
        EXPECT_EQ(op, "SwitchLayer") << json(later).dump();
        break;
    }

    // Settings and a settings page make no Vorlane call on the event thread: served while
    // the read goes on (the page's list comes with a read).
    const size_t mark = harness.Mark();
    started = Clock::now();
    harness.SendSettings(H::kShot, "k-new", H::ShotSettings(2, 3));
    harness.Send("propertyInspectorDidAppear", H::kShot, "page");
    EXPECT_LT(Clock::now() - started, milliseconds(kSlowCallMs / 2));
    EXPECT_EQ(H::Picture(harness.EventsSince(mark, "setImage", "k-new").back()), "layer2");

    // A terminate right after is done within the call in flight; the pages still waiting
    // get the names the link found.
    started = Clock::now();
    harness.Terminate();
    EXPECT_LT(Clock::now() - started, milliseconds(6 * kSlowCallMs));
    EXPECT_EQ(harness.LogsSince(mark), std::vector<std::string>{"ApplicationDidTerminate"});
    EXPECT_EQ(harness.LatestPictures(mark)["k3"], "unmappedLayer3");
    for (const char* page : {"slow-page", "page"}) {
        const std::vector<json> sent =
            harness.EventsSince(pagesAsked, "sendToPropertyInspector", page);
        ASSERT_EQ(sent.size(), 1u) << page;
        EXPECT_EQ(sent[0]["payload"]["names"].size(), 3u * 13u + 2u) << page;
    }
}

TEST(LiveShowTest, ACycleThatReadVorlaneBeforeAPressDoesNotPaintOverIt) {
    PluginHarness harness;
    for (int layer = 3; layer <= 5; ++layer) {
        harness.Sim().Call("sim.SetLayer", {layer, {"A", "B", "C", "D", "E", "F"}});
    }
    harness.SendSettings(H::kShot, "a", H::ShotSettings(3, 1));
    harness.SendSettings(H::kShot, "b", H::ShotSettings(3, 2));
    // Keys on the layers after it, so that a read goes on after layer 3.
    harness.SendSettings(H::kShot, "d", H::ShotSettings(4, 4));
    harness.SendSettings(H::kShot, "e", H::ShotSettings(5, 5));
    harness.LaunchAndWaitForRepaint("a");
    harness.Send("keyDown", H::kShot, "a");

    // A slow read that has read layer 3 (with "a" in preview) and goes on with layer 4.
    harness.Sim().Call("sim.Fault", {"*", "delay", 20});
    const size_t slow = harness.CallMark();
    ASSERT_TRUE(harness.WaitForCalls(slow, "GetShotIDByIndex", 1));
    const int reader = ReaderConnection(harness, slow);
    const auto readingLayer4 = [&] {
        for (size_t at = slow; at < harness.Calls().size(); ++at) {
            const json& call = harness.Calls()[at];
            if (call.value("conn", -1) == reader && call.value("op", "") == "SwitchLayer" &&
                call["args"] == json({4})) {
                return true;
            }
        }
        return false;
    };
    while (!readingLayer4()) std::this_thread::sleep_for(milliseconds(5));

    // The press moves the preview to "b" while the read still believes in "a".
    const size_t mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "b");
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 3));
    // "b" is in preview and "a" is not, and no frame from the stale read said otherwise.
    std::vector<std::string> frames;
    for (const json& message : harness.EventsSince(mark, "setImage")) {
        frames.push_back(message.value("context", "") + ":" + H::Picture(message));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"a:layer3", "b:layer3Preview"}));
}

TEST(LiveShowTest, TerminateWaitsForOneHungCallAtMostWhereverThePollingThreadIs) {
    constexpr int kTimeoutMs = 1000;
    PluginHarness::Options options;
    options.callTimeoutMs = kTimeoutMs;
    PluginHarness harness(options);
    FillShow(harness);
    harness.Send("willAppear", H::kBroadcast, "b");

    // Each operation hangs in its turn, where the polling thread is: at the start of a
    // cycle, initialising, reading the catalogue, reading the toggles, waiting for Vorlane.
    // With every operation hanging ("*"), the call after the one in flight would hang too.
    for (const std::string operation : {"IsVorlaneRunning", "Initialize", "GetShotIDByIndex",
                                        "IsShotIDLive", "IsBroadcasting", "IsAutoLiveOn", "*"}) {
        SCOPED_TRACE(operation);
        const size_t launch = harness.Mark();
        harness.Launch();
        ASSERT_TRUE(harness.WaitLog("Starting polling thread for Vorlane", launch));
        const size_t calls = harness.CallMark();
        harness.Sim().Call("sim.Fault", {operation, "hang", 0});
        ASSERT_TRUE(
            harness.WaitForCalls(calls, operation == "*" ? "" : operation, 1, milliseconds(5)));

        const Clock::time_point started = Clock::now();
        harness.Terminate();
        const auto took = Clock::now() - started;
        EXPECT_LT(took, milliseconds(kTimeoutMs * 17 / 10));
        harness.Sim().Call("sim.Fault", {operation, "none", 0});
    }
}

}  // namespace
