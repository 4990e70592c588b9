// Key presses through real bridges and the real simulator: the exact bridge calls each
// press makes, and the pictures of exactly the keys it changed.
#include <gtest/gtest.h>

#include <thread>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;
using Pictures = std::map<std::string, std::string>;

/// A linked plugin with shot keys on layers 1 to 3 and two keys of each toggle, whose
/// link thread sleeps after its first cycle, so every picture and every call that comes
/// after a press comes from the press itself.
class KeyPressesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim().Call("sim.SetLayer", {1, {"A1", "B1"}});
        Sim().Call("sim.SetLayer", {2, {"A2", "B2", "C2"}});
        Sim().Call("sim.SetLayer", {3, {"A3", "B3"}});
        Sim().Call("sim.SetLayer", {4, {"A4"}});
        for (const auto& [context, layer, index] : kShotKeys) {
            harness.SendSettings(H::kShot, context, H::ShotSettings(layer, index));
        }
        harness.SendSettings(H::kMultiShot, "m-none", H::MultiShotSettings({-1, -1, -1, -1, -1}));
        harness.SendSettings(H::kMultiShot, "m-2-4", H::MultiShotSettings({-1, 1, -1, 1, -1}));
        for (const char* action : {H::kBroadcast, H::kRecord, H::kAutoLive}) {
            for (const char* suffix : {"-1", "-2"}) {
                const std::string context = std::string(action).substr(20) + suffix;
                // Stops at once here; the hold is ToggleKeysTest's.
                harness.Send("willAppear", action, context,
                             H::ActionPayload({{"holdToStop", false}}));
            }
        }
        const size_t calls = harness.CallMark();
        harness.LaunchAndWaitForRepaint("k3-b");
        // The first cycle ends with the toggles' read; the link thread sleeps after it.
        ASSERT_TRUE(harness.WaitForCalls(calls, "IsAutoLiveOn", 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    static H::Options Options() {
        H::Options options;
        options.pollInterval = std::chrono::minutes(1);
        return options;
    }

    Simulator& Sim() { return harness.Sim(); }

    int ShotId(int layer, int position) {
        return Sim().Call("sim.State")["layers"][layer - 1]["shots"][position]["id"];
    }

    /// Presses a key and returns the bridge calls made on the connection that carried
    /// `firstOp` (the plugin's own bridge; the polling thread has its own connection) and
    /// every picture the press sent, by context.
    std::pair<std::vector<json>, Pictures> Press(const std::string& action,
                                                 const std::string& context,
                                                 const std::string& firstOp) {
        const size_t calls = harness.CallMark();
        const size_t mark = harness.Mark();
        harness.Send("keyDown", action, context);
        Pictures pictures;
        for (const json& message : harness.EventsSince(mark, "setImage")) {
            const bool added =
                pictures.emplace(message.value("context", ""), H::Picture(message)).second;
            EXPECT_TRUE(added) << "a second picture for one key: " << message;
        }
        // Besides pictures, only the alert of a press that could not act, with its log line.
        const size_t alerts = harness.EventsSince(mark, "showAlert", context).size();
        EXPECT_EQ(harness.MessagesSince(mark).size(), pictures.size() + 2 * alerts);
        return {firstOp.empty() ? std::vector<json>() : harness.CallsOnConnectionOf(calls, firstOp),
                pictures};
    }

    static json Call(const std::string& op, const json& args = json::array()) {
        return json{{"op", op}, {"args", args}};
    }

    static std::vector<json> WithoutConnections(std::vector<json> calls) {
        for (json& call : calls) call.erase("conn");
        return calls;
    }

    PluginHarness harness{Options()};
    struct Key {
        const char* context;
        int layer;
        int index;
    };
    static constexpr Key kShotKeys[] = {
        {"k1-a", 1, 1},      {"k2-a", 2, 1}, {"k2-c", 2, 3},     {"k3-a", 3, 1},
        {"k3-a-twin", 3, 1}, {"k3-b", 3, 2}, {"k3-clear", 3, 0},
    };
};

TEST_F(KeyPressesTest, ShotKeyActivatesPositionPlusOneAndRepaintsWhatChanged) {
    auto [calls, pictures] = Press(H::kShot, "k2-a", "SetActiveShot");
    EXPECT_EQ(WithoutConnections(calls),
              (std::vector<json>{Call("SwitchLayer", {2}), Call("GetShotIDByIndex", {2}),
                                 Call("SetActiveShot", {ShotId(2, 1)})}));
    EXPECT_EQ(Sim().Call("sim.State")["layers"][1]["preview"], ShotId(2, 1));
    // Only layer 2 changed, and only the pressed key there; auto-live is off.
    EXPECT_EQ(pictures, (Pictures{{"k2-a", "layer2Preview"}}));

    // Index 0 asks for position 1, the Clear Layer shot. Layer 2 keeps its preview.
    std::tie(calls, pictures) = Press(H::kShot, "k3-clear", "SetActiveShot");
    EXPECT_EQ(WithoutConnections(calls),
              (std::vector<json>{Call("SwitchLayer", {3}), Call("GetShotIDByIndex", {1}),
                                 Call("SetActiveShot", {ShotId(3, 0)})}));
    EXPECT_EQ(pictures, (Pictures{{"k3-clear", "clearLayer3Preview"}}));

    // Another key of the same layer takes the preview from it.
    std::tie(calls, pictures) = Press(H::kShot, "k3-b", "SetActiveShot");
    EXPECT_EQ(pictures, (Pictures{{"k3-b", "layer3Preview"}, {"k3-clear", "clearLayer3"}}));

    // Go: every key in preview is live, no other key is.
    std::tie(calls, pictures) = Press(H::kGo, "go", "Go");
    EXPECT_EQ(WithoutConnections(calls), (std::vector<json>{Call("Go")}));
    EXPECT_EQ(pictures, (Pictures{{"k2-a", "layer2Live"}, {"k3-b", "layer3Live"}}));
    EXPECT_EQ(Sim().Call("sim.State")["layers"][1]["live"], ShotId(2, 1));

    // Pressed again, a key that shows what it shows sends nothing.
    std::tie(calls, pictures) = Press(H::kShot, "k2-a", "SetActiveShot");
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_TRUE(pictures.empty());

    // A key not registered, or registered but not mapped, does nothing but show the
    // host's alert.
    // Settings of a key on a layer that no read has looked at ask for a read of it: its
    // picture after that read must not be taken for one of the presses below.
    const size_t readAsked = harness.CallMark();
    harness.SendSettings(H::kShot, "k5-missing", H::ShotSettings(5, 3));
    ASSERT_TRUE(harness.WaitForCalls(readAsked, "IsAutoLiveOn", 1));
    ASSERT_TRUE(H::Eventually([&] {
        const auto shown = harness.LatestPictures(0);
        const auto picture = shown.find("k5-missing");
        return picture != shown.end() && picture->second == "unmappedLayer5";
    }));
    for (const char* context : {"k-unknown", "k5-missing"}) {
        const size_t before = harness.CallMark();
        const size_t mark = harness.Mark();
        std::tie(calls, pictures) = Press(H::kShot, context, "");
        EXPECT_TRUE(pictures.empty()) << context;
        EXPECT_EQ(harness.EventsSince(mark, "showAlert", context).size(), 1u) << context;
        for (size_t at = before; at < harness.Calls().size(); ++at) {
            EXPECT_NE(harness.Calls()[at].value("op", ""), "SetActiveShot") << context;
        }
    }
}

TEST_F(KeyPressesTest, WithAutoLiveAPressMakesItsLayerPreviewAndLive) {
    auto [calls, pictures] = Press(H::kAutoLive, "autolive-1", "SetAutoLive");
    EXPECT_EQ(
        WithoutConnections(calls),
        (std::vector<json>{Call("IsVorlaneRunning"), Call("IsBroadcasting"), Call("IsRecording"),
                           Call("IsAutoLiveOn"), Call("SetAutoLive", {true})}));
    // Both auto-live keys show it at once.
    EXPECT_EQ(pictures,
              (Pictures{{"autolive-1", "autoLiveImage"}, {"autolive-2", "autoLiveImage"}}));

    std::tie(calls, pictures) = Press(H::kShot, "k3-a", "SetActiveShot");
    // The twin selects the same shot; the other keys of layer 3 stay neither preview nor
    // live; keys of other layers are not touched.
    EXPECT_EQ(pictures, (Pictures{{"k3-a", "layer3Live"}, {"k3-a-twin", "layer3Live"}}));
    const json layer3 = Sim().Call("sim.State")["layers"][2];
    EXPECT_EQ(layer3["preview"], ShotId(3, 1));
    EXPECT_EQ(layer3["live"], ShotId(3, 1));

    std::tie(calls, pictures) = Press(H::kShot, "k3-b", "SetActiveShot");
    EXPECT_EQ(pictures,
              (Pictures{{"k3-a", "layer3"}, {"k3-a-twin", "layer3"}, {"k3-b", "layer3Live"}}));
}

TEST_F(KeyPressesTest, MultishotActivatesEachUsableLayerInItsOwnGroup) {
    auto [calls, pictures] = Press(H::kMultiShot, "m-2-4", "SetActiveShot");
    EXPECT_EQ(
        WithoutConnections(calls),
        (std::vector<json>{Call("SwitchLayer", {2}), Call("GetShotIDByIndex", {2}),
                           Call("SetActiveShot", {ShotId(2, 1)}), Call("SwitchLayer", {4}),
                           Call("GetShotIDByIndex", {2}), Call("SetActiveShot", {ShotId(4, 1)})}));
    // Both of the multishot key's shots are in preview now, and its tally says so.
    EXPECT_EQ(pictures, (Pictures{{"k2-a", "layer2Preview"}, {"m-2-4", "multishotImagePreview"}}));

    // Nothing selected: no bridge call, and nothing changed to repaint.
    const size_t before = harness.CallMark();
    std::tie(calls, pictures) = Press(H::kMultiShot, "m-none", "");
    EXPECT_TRUE(pictures.empty());
    for (size_t at = before; at < harness.Calls().size(); ++at) {
        const std::string op = harness.Calls()[at].value("op", "");
        EXPECT_TRUE(op != "SwitchLayer" && op != "SetActiveShot" && op != "GetShotIDByIndex")
            << harness.Calls()[at];
    }
}

TEST_F(KeyPressesTest, TogglesActOnVorlanesStateAndRepaintEveryKeyOfTheToggle) {
    // Vorlane already broadcasts, though the keys still show off: the press stops it, and
    // the keys, which show off already, need no new picture.
    Sim().Call("StartBroadcast");
    auto [calls, pictures] = Press(H::kBroadcast, "broadcast-1", "StopBroadcast");
    EXPECT_EQ(
        WithoutConnections(calls),
        (std::vector<json>{Call("IsVorlaneRunning"), Call("IsBroadcasting"), Call("IsRecording"),
                           Call("IsAutoLiveOn"), Call("StopBroadcast")}));
    EXPECT_TRUE(pictures.empty());
    EXPECT_EQ(Sim().Call("sim.State")["broadcasting"], false);

    // Both record keys show what one of them did, at once, not at the next cycle.
    std::tie(calls, pictures) = Press(H::kRecord, "record-2", "StartRecording");
    EXPECT_EQ(WithoutConnections(calls).back(), Call("StartRecording"));
    EXPECT_EQ(pictures, (Pictures{{"record-1", "recordImage"}, {"record-2", "recordImage"}}));
    EXPECT_EQ(Sim().Call("sim.State")["recording"], true);

    std::tie(calls, pictures) = Press(H::kRecord, "record-1", "StopRecording");
    EXPECT_EQ(WithoutConnections(calls).back(), Call("StopRecording"));
    EXPECT_EQ(pictures, (Pictures{{"record-1", "recordImageOFF"}, {"record-2", "recordImageOFF"}}));
    std::tie(calls, pictures) = Press(H::kRecord, "record-1", "StartRecording");
    EXPECT_EQ(pictures, (Pictures{{"record-1", "recordImage"}, {"record-2", "recordImage"}}));
}

}  // namespace
