// Broadcast, record and auto-live keys with their settings, through real bridges and the
// real simulator: what a press does, and a stop that waits for the key to be held.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ToggleKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        const size_t mark = harness.Mark();
        harness.Send("willAppear", H::kBroadcast, "b", H::ActionPayload());
        harness.Send("willAppear", H::kRecord, "r-stop",
                     H::ActionPayload({{"press", "stop"}, {"holdToStop", false}}));
        harness.Send("willAppear", H::kRecord, "r-start", H::ActionPayload({{"press", "start"}}));
        harness.Send("willAppear", H::kAutoLive, "l-on", H::ActionPayload({{"press", "on"}}));
        harness.Launch();
        // Linked once the toggles show Vorlane's states.
        ASSERT_TRUE(harness.WaitEvent("setImage", "b", mark + 4));
    }

    bool Broadcasting() { return harness.Sim().Call("sim.State")["broadcasting"]; }
    bool Recording() { return harness.Sim().Call("sim.State")["recording"]; }
    std::vector<std::string> Titles(size_t mark, const std::string& context) {
        std::vector<std::string> titles;
        for (const json& message : harness.EventsSince(mark, "setTitle", context)) {
            titles.push_back(message["payload"]["title"]);
        }
        return titles;
    }

    bool Called(size_t callMark, const std::string& op) {
        const std::vector<json>& calls = harness.Calls();
        for (size_t at = callMark; at < calls.size(); ++at) {
            if (calls[at].value("op", "") == op) return true;
        }
        return false;
    }

    H harness;
};

TEST_F(ToggleKeysTest, StartingIsImmediate) {
    harness.Send("keyDown", H::kBroadcast, "b");
    EXPECT_TRUE(Broadcasting());
    harness.Send("keyUp", H::kBroadcast, "b");
    EXPECT_TRUE(Broadcasting());
}

TEST_F(ToggleKeysTest, AHeldKeyStopsAfterASecondWithoutWaitingForTheRelease) {
    harness.Sim().Call("StartBroadcast");
    const size_t mark = harness.Mark();
    const size_t calls = harness.CallMark();
    const auto pressed = Clock::now();
    harness.Send("keyDown", H::kBroadcast, "b");
    EXPECT_TRUE(Broadcasting());
    // The key says at once what it waits for.
    EXPECT_EQ(Titles(mark, "b"), std::vector<std::string>{"Hold to\nstop"});

    ASSERT_TRUE(harness.WaitForCalls(calls, "StopBroadcast", 1));
    EXPECT_GE(Clock::now() - pressed, 950ms);
    EXPECT_FALSE(Broadcasting());
    ASSERT_TRUE(H::Eventually([&] {
        return Titles(mark, "b") == std::vector<std::string>{"Hold to\nstop", ""};
    }));
    EXPECT_EQ(H::Picture(harness.EventsSince(mark, "setImage", "b").back()), "broadcastImageOFF");

    // The release afterwards changes nothing.
    const size_t afterStop = harness.Mark();
    harness.Send("keyUp", H::kBroadcast, "b");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(harness.MessagesSince(afterStop).empty());
}

TEST_F(ToggleKeysTest, AShortPressStopsNothingAndTheKeySaysItMustBeHeld) {
    harness.Sim().Call("StartBroadcast");
    const size_t mark = harness.Mark();
    const size_t calls = harness.CallMark();
    harness.Send("keyDown", H::kBroadcast, "b");
    harness.Send("keyUp", H::kBroadcast, "b");
    // Long past the hold time: still on air, and the key said why, then went quiet.
    ASSERT_TRUE(H::Eventually([&] {
        return Titles(mark, "b") == std::vector<std::string>{"Hold to\nstop", ""};
    }));
    EXPECT_TRUE(Broadcasting());
    EXPECT_FALSE(Called(calls, "StopBroadcast"));

    // A key that leaves the screen while held stops nothing either.
    harness.Send("keyDown", H::kBroadcast, "b");
    harness.Send("willDisappear", H::kBroadcast, "b");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Broadcasting());
}

TEST_F(ToggleKeysTest, KeysThatOnlyStartOrOnlyStopDoTheSameWhateverTheState) {
    // "start" while recording: nothing; "stop" (no hold) while recording: stops at once.
    harness.Sim().Call("StartRecording");
    harness.Send("keyDown", H::kRecord, "r-start");
    EXPECT_TRUE(Recording());
    harness.Send("keyDown", H::kRecord, "r-stop");
    EXPECT_FALSE(Recording());
    harness.Send("keyDown", H::kRecord, "r-stop");
    EXPECT_FALSE(Recording());
    harness.Send("keyDown", H::kRecord, "r-start");
    EXPECT_TRUE(Recording());

    // Auto-Live "on", twice: on, and on.
    harness.Send("keyDown", H::kAutoLive, "l-on");
    EXPECT_TRUE(harness.Sim().Call("sim.State")["autoLive"]);
    harness.Send("keyDown", H::kAutoLive, "l-on");
    EXPECT_TRUE(harness.Sim().Call("sim.State")["autoLive"]);

    // New settings from the settings page apply to the next press.
    harness.SendSettings(H::kRecord, "r-start", {{"press", "toggle"}, {"holdToStop", false}});
    harness.Send("keyDown", H::kRecord, "r-start");
    EXPECT_FALSE(Recording());
}

// A held key that leaves and comes back says nothing of the hold.
TEST_F(ToggleKeysTest, AHeldKeyThatReappearsNoLongerSaysItMustBeHeld) {
    harness.Sim().Call("StartBroadcast");
    size_t mark = harness.Mark();
    harness.Send("keyDown", H::kBroadcast, "b");
    EXPECT_EQ(Titles(mark, "b"), std::vector<std::string>{"Hold to\nstop"});
    harness.Send("willDisappear", H::kBroadcast, "b", H::ActionPayload());
    mark = harness.Mark();
    harness.Send("willAppear", H::kBroadcast, "b", H::ActionPayload());
    EXPECT_EQ(Titles(mark, "b"), std::vector<std::string>{""});
    EXPECT_TRUE(Broadcasting());
}

// A key whose context was never announced takes its own action's
// defaults: an auto-live key switches off at once and never asks to be held.
TEST_F(ToggleKeysTest, AKeyNeverAnnouncedHasNoDefaultsOfAnotherAction) {
    harness.Sim().Call("SetAutoLive", {true});
    const size_t mark = harness.Mark();
    harness.Send("keyDown", H::kAutoLive, "l-never-announced");
    EXPECT_EQ(harness.Sim().Call("sim.State")["autoLive"], false);
    EXPECT_TRUE(Titles(mark, "l-never-announced").empty());
}

}  // namespace
