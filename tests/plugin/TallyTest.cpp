// Go and multishot keys show Vorlane's tally: a go key is lit while a go would change what
// is on air; a multishot key is green while all its shots are in preview, red while all
// are live. Through real bridges and the real simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PluginHarness.h"

namespace {

using H = PluginHarness;

class TallyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim().Call("sim.SetLayer", {1, {"A1", "B1", "C1"}});
        Sim().Call("sim.SetLayer", {2, {"A2", "B2"}});
        Sim().Call("sim.SetLayer", {3, {"A3"}});
        harness.SendSettings(H::kShot, "k1-b", H::ShotSettings(1, 1));
        harness.SendSettings(H::kShot, "k1-c", H::ShotSettings(1, 2));
        harness.SendSettings(H::kShot, "k2-b", H::ShotSettings(2, 1));
        // Layers 1 and 2 by position; layer 5 names a shot Vorlane does not list, which
        // must not keep the key from ever lighting up.
        harness.SendSettings(H::kMultiShot, "m", H::MultiShotSettings({1, 1, -1, -1, 4}));
        harness.Send("willAppear", H::kGo, "go");
        harness.LaunchAndWaitForRepaint("k1-b");
        ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));
    }

    Simulator& Sim() { return harness.Sim(); }

    /// Presses a key; the latest picture of every key the press repainted.
    std::map<std::string, std::string> Press(const char* action, const std::string& context) {
        const size_t mark = harness.Mark();
        harness.Send("keyDown", action, context);
        return harness.LatestPictures(mark);
    }

    /// Waits until `context` last received `picture` (a polling cycle's repaint).
    bool WaitForPicture(const std::string& context, const std::string& picture) {
        const auto deadline = std::chrono::steady_clock::now() + H::kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto latest = harness.LatestPictures(0);
            const auto found = latest.find(context);
            if (found != latest.end() && found->second == picture) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    PluginHarness harness;
};

TEST_F(TallyTest, PressesLightGoAndMultishotKeysAtOnce) {
    // Nothing in preview yet: nothing to take, and the multishot key is plain.
    auto latest = harness.LatestPictures(0);
    EXPECT_EQ(latest["go"], "goImage");
    EXPECT_EQ(latest["m"], "multishotImage");

    auto pictures = Press(H::kShot, "k1-b");
    EXPECT_EQ(pictures["go"], "goImageReady");
    EXPECT_EQ(pictures.count("m"), 0u) << "only one of its two shots is in preview";

    pictures = Press(H::kShot, "k2-b");
    EXPECT_EQ(pictures["m"], "multishotImagePreview");
    EXPECT_EQ(pictures.count("go"), 0u) << "already lit";

    pictures = Press(H::kGo, "go");
    EXPECT_EQ(pictures["go"], "goImage");
    EXPECT_EQ(pictures["m"], "multishotImageLive");

    // Another shot of layer 1 in preview: something to take again; the multishot's layer-1
    // shot is still live but no longer in preview, so it stays red.
    pictures = Press(H::kShot, "k1-c");
    EXPECT_EQ(pictures["go"], "goImageReady");
    EXPECT_EQ(pictures.count("m"), 0u);
    pictures = Press(H::kGo, "go");
    EXPECT_EQ(pictures["go"], "goImage");
    EXPECT_EQ(pictures["m"], "multishotImage");

    // The multishot key's own press puts its shots in preview; the polling cycles that
    // follow read the same from Vorlane and change nothing.
    pictures = Press(H::kMultiShot, "m");
    EXPECT_EQ(pictures["m"], "multishotImagePreview");
    EXPECT_EQ(pictures["go"], "goImageReady");
    const size_t mark = harness.Mark();
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 3));
    EXPECT_TRUE(harness.EventsSince(mark, "setImage", "m").empty());
    EXPECT_TRUE(harness.EventsSince(mark, "setImage", "go").empty());
}

TEST_F(TallyTest, FollowsChangesMadeOutsideAndLooksUnlinkedWhenVorlaneIsGone) {
    // Another client of Vorlane selects a shot: the next polling cycle lights the go key.
    const int shotId = Sim().Call("sim.State")["layers"][1]["shots"][1]["id"];
    Sim().Call("SwitchLayer", {2});
    Sim().Call("SetActiveShot", {shotId});
    ASSERT_TRUE(WaitForPicture("go", "goImageReady"));
    Sim().Call("Go");
    ASSERT_TRUE(WaitForPicture("go", "goImage"));

    Press(H::kMultiShot, "m");
    ASSERT_EQ(harness.LatestPictures(0)["m"], "multishotImagePreview");
    ASSERT_EQ(harness.LatestPictures(0)["go"], "goImageReady");
    // While the state is unknown, neither key claims anything: both show their action's own
    // picture, which says that they cannot act. The log line comes first, the pictures
    // right after it.
    const size_t mark = harness.Mark();
    Sim().Stop();
    ASSERT_TRUE(
        harness.WaitLog("ERROR: Vorlane not detected in running object table -- exiting", mark));
    EXPECT_TRUE(WaitForPicture("m", ""));
    EXPECT_TRUE(WaitForPicture("go", ""));
}

}  // namespace
