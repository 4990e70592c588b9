// Layer dials in-process, through real bridges and the real simulator: browse, push, tap,
// the strip following Vorlane, only changes sent, and the strip while Vorlane is away.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

json DialPayload(const json& settings, const json& extra = json::object()) {
    json payload = {{"controller", "Encoder"},
                    {"coordinates", {{"column", 1}, {"row", 0}}},
                    {"settings", settings}};
    payload.update(extra);
    return payload;
}

class LayerDialsTest : public ::testing::Test {
protected:
    static H::Options Options() {
        H::Options options;
        options.dialRest = 600ms;
        return options;
    }

    void SetUp() override {
        Sim().Call("sim.SetLayer", {2, {"Wide", "Close", "A guest with a very long name"}});
        harness.SendSettings(H::kShot, "k-close", H::ShotSettings(2, 2));
        const size_t mark = harness.Mark();
        harness.Send("willAppear", H::kLayerDial, "d", DialPayload({{"layer", "2"}}));
        const std::vector<json> descriptions =
            harness.EventsSince(mark, "setTriggerDescription", "d");
        ASSERT_EQ(descriptions.size(), 1u);
        EXPECT_EQ(descriptions[0]["payload"],
                  json({{"rotate", "Browse the layer's shots"},
                        {"push", "Put the shot into preview"},
                        {"touch", "Go: every layer's preview goes live"},
                        {"longTouch", "Nothing"}}));
        EXPECT_EQ(Strip(mark)["preview"]["value"], "Vorlane not linked");
        harness.LaunchAndWaitForRepaint("k-close");
        ASSERT_TRUE(
            H::Eventually([&] { return Strip(mark)["preview"]["value"] != "Vorlane not linked"; }));
    }

    Simulator& Sim() { return harness.Sim(); }
    int ShotId(int layer, int position) {
        return Sim().Call("sim.State")["layers"][layer - 1]["shots"][position]["id"];
    }

    /// The strip as the dial's setFeedback messages since `mark` built it, item by item.
    json Strip(size_t mark) const {
        json strip = json::object();
        for (const json& message : harness.EventsSince(mark, "setFeedback", "d")) {
            strip.update(message["payload"]);
        }
        return strip;
    }
    json StripSinceStart() const { return Strip(0); }

    H harness{Options()};
};

TEST_F(LayerDialsTest, TurnBrowsesThenThePushTakesTheShotAndTheTapGoesLive) {
    // Nothing in preview on layer 2: the dial rests on its first shot, Clear Layer, which
    // a push would take.
    EXPECT_EQ(StripSinceStart()["preview"]["value"], "PVW none");
    EXPECT_EQ(StripSinceStart()["browse"]["value"], "Push: 0 Clear");

    size_t mark = harness.Mark();
    harness.Send("dialRotate", H::kLayerDial, "d",
                 DialPayload({{"layer", "2"}}, {{"ticks", 2}, {"pressed", false}}));
    // Only what changed: the layer stays as it was.
    const std::vector<json> turned = harness.EventsSince(mark, "setFeedback", "d");
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_FALSE(turned[0]["payload"].contains("layer"));
    EXPECT_EQ(turned[0]["payload"]["browse"]["value"], "Push: 2 Close");
    EXPECT_EQ(turned[0]["payload"]["state"]["value"], "browsing");

    // Far past the end: it stops at the last shot, whose long name is shortened.
    harness.Send("dialRotate", H::kLayerDial, "d", DialPayload({}, {{"ticks", 9}}));
    EXPECT_EQ(StripSinceStart()["browse"]["value"], "Push: 3 A guest…");
    harness.Send("dialRotate", H::kLayerDial, "d", DialPayload({}, {{"ticks", -1}}));

    mark = harness.Mark();
    const size_t calls = harness.CallMark();
    harness.Send("dialDown", H::kLayerDial, "d", DialPayload({}));
    harness.Send("dialUp", H::kLayerDial, "d", DialPayload({}));
    ASSERT_TRUE(harness.WaitForCalls(calls, "SetActiveShot", 1));
    EXPECT_EQ(Sim().Call("sim.State")["layers"][1]["preview"], ShotId(2, 2));
    EXPECT_EQ(Strip(mark)["preview"], json({{"value", "PVW 2 Close"}, {"color", "#2fdc5f"}}));
    // Pushed, the dial rests on the preview shot: no longer browsing.
    EXPECT_EQ(StripSinceStart()["state"]["value"], "");
    EXPECT_EQ(StripSinceStart()["browse"]["value"], "");
    // The shot key of that shot shows it at once, as after a key press.
    EXPECT_EQ(H::Picture(harness.EventsSince(mark, "setImage", "k-close").back()), "layer2Preview");

    // A long touch does nothing; a tap is Go.
    const json liveBefore = Sim().Call("sim.State")["layers"][1]["live"];
    harness.Send("touchTap", H::kLayerDial, "d",
                 DialPayload({}, {{"tapPos", {100, 50}}, {"hold", true}}));
    EXPECT_EQ(Sim().Call("sim.State")["layers"][1]["live"], liveBefore);
    mark = harness.Mark();
    harness.Send("touchTap", H::kLayerDial, "d",
                 DialPayload({}, {{"tapPos", {100, 50}}, {"hold", false}}));
    EXPECT_EQ(Sim().Call("sim.State")["layers"][1]["live"], ShotId(2, 2));
    EXPECT_EQ(Strip(mark)["live"], json({{"value", "LIVE 2 Close"}, {"color", "#ff3b30"}}));
}

TEST_F(LayerDialsTest, AfterAWhileWithoutATurnTheDialGoesBackToThePreviewShot) {
    Sim().Call("SwitchLayer", {2});
    Sim().Call("SetActiveShot", {ShotId(2, 1)});
    ASSERT_TRUE(
        H::Eventually([&] { return StripSinceStart()["preview"]["value"] == "PVW 1 Wide"; }));
    EXPECT_EQ(StripSinceStart()["browse"]["value"], "");

    size_t mark = harness.Mark();
    const auto turned = Clock::now();
    harness.Send("dialRotate", H::kLayerDial, "d", DialPayload({}, {{"ticks", 1}}));
    EXPECT_EQ(StripSinceStart()["browse"]["value"], "Push: 2 Close");
    ASSERT_TRUE(H::Eventually([&] { return StripSinceStart()["browse"]["value"] == ""; }));
    EXPECT_EQ(StripSinceStart()["state"]["value"], "");
    EXPECT_GE(Clock::now() - turned, 550ms);

    // Vorlane changes by itself: the dial at rest follows within a polling cycle.
    Sim().Call("SwitchLayer", {2});
    Sim().Call("SetActiveShot", {ShotId(2, 3)});
    ASSERT_TRUE(H::Eventually(
        [&] { return StripSinceStart()["preview"]["value"] == "PVW 3 A guest wi…"; }));

    // Nothing changes: nothing is sent, cycle after cycle.
    mark = harness.Mark();
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 3));
    EXPECT_TRUE(harness.EventsSince(mark, "setFeedback").empty());
}

TEST_F(LayerDialsTest, ANewLayerFromTheSettingsPageAndNoLayerAtAll) {
    size_t mark = harness.Mark();
    harness.SendSettings(H::kLayerDial, "d", {{"layer", "4"}});
    EXPECT_EQ(Strip(mark)["layer"], json({{"value", "Layer 4"}, {"color", "#f5d90a"}}));
    // No key showed layer 4, so nothing of it was read before: the read that follows at once
    // fills the strip in.
    EXPECT_TRUE(H::Eventually([&] { return Strip(mark)["preview"]["value"] == "PVW none"; }));
    EXPECT_EQ(Strip(mark)["browse"]["value"], "Push: 0 Clear");

    mark = harness.Mark();
    harness.Send("willAppear", H::kLayerDial, "d", DialPayload(json::object()));
    EXPECT_EQ(Strip(mark)["layer"]["value"], "Layer 1");
}

TEST_F(LayerDialsTest, WhileVorlaneIsNotLinkedTheStripSaysSoAndPushesDoNothing) {
    size_t mark = harness.Mark();
    Sim().Stop();
    ASSERT_TRUE(
        H::Eventually([&] { return Strip(mark)["preview"]["value"] == "Vorlane not linked"; }));
    EXPECT_EQ(Strip(mark)["live"]["value"], "");

    mark = harness.Mark();
    harness.Send("dialRotate", H::kLayerDial, "d", DialPayload({}, {{"ticks", 1}}));
    harness.Send("dialDown", H::kLayerDial, "d", DialPayload({}));
    harness.Send("touchTap", H::kLayerDial, "d", DialPayload({}, {{"hold", false}}));
    // The strip already says that Vorlane is not linked: no gesture sends anything more.
    EXPECT_TRUE(harness.MessagesSince(mark).empty());
}

// After a sleep the device may have lost the strips as it lost the keys.
TEST_F(LayerDialsTest, AWakeDrawsEveryStripAgain) {
    const size_t mark = harness.Mark();
    harness.SendMessage({{"event", "systemDidWakeUp"}});
    const json strip = Strip(mark);
    for (const char* item : {"layer", "preview", "live"}) {
        EXPECT_TRUE(strip.contains(item)) << item;
    }
    EXPECT_EQ(strip, StripSinceStart());
}

TEST_F(LayerDialsTest, ItsDeviceConnectingAgainDrawsTheStripAgain) {
    // A device plugged in again shows nothing of what it was sent, strips no more than keys.
    size_t mark = harness.Mark();
    harness.SendMessage({{"event", "deviceDidConnect"}, {"device", "DEVICE1"}});
    const json strip = Strip(mark);
    for (const char* item : {"layer", "preview", "live"}) {
        EXPECT_TRUE(strip.contains(item)) << item;
    }
    EXPECT_EQ(strip, StripSinceStart());

    // Another device shows no dial of this plugin: its strip is not sent again.
    mark = harness.Mark();
    harness.SendMessage({{"event", "deviceDidConnect"}, {"device", "DEVICE2"}});
    EXPECT_TRUE(harness.EventsSince(mark, "setFeedback", "d").empty());
}

}  // namespace
