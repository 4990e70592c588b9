// The bridge as the program uses it: the real libVorlaneBridge.so in the
// plugin folder, the real binding beside it, the real simulator behind both.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Simulator.h"
#include "VorlaneBridge.h"

using nlohmann::json;

namespace {

/// Points the binding at the simulator for the life of the fixture.
class BridgeAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument, 1, replaces any value already in the environment. A fatal failure
        // here keeps the test body from running, so no test goes on without the path being set.
        ASSERT_EQ(::setenv("VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath().c_str(), 1), 0);
    }
    // Runs before the members are destroyed, so the path is withdrawn while the simulator still
    // exists, and a later test in the same process does not inherit it.
    void TearDown() override { ::unsetenv("VORLANE_AUTOMATION_SOCKET"); }

    // Layer 3 has no shots and layer 4 has a name with characters of two, three and four UTF-8
    // bytes.
    Simulator vorlane{Simulator::ForShow(
        {{"layers", {{"Wide", "Close"}, {"Intro"}, json::array(), {"Grüße 東京 🎬"}, {"Wide"}}}})};
};

}  // namespace

TEST_F(BridgeAgainstSimulator, ReadsTheCatalogueAndDrivesTheShow) {
    VorlaneBridge bridge;
    EXPECT_TRUE(bridge.IsVorlaneRunning());
    EXPECT_TRUE(bridge.Initialize());
    EXPECT_TRUE(bridge.SwitchDocument(1));
    EXPECT_FALSE(bridge.SwitchDocument(2));

    // The catalogue as the program reads it: names and identifiers by
    // position from 1, until an empty name or an identifier of 0.
    std::vector<std::vector<std::string>> names(5);
    // Layers and positions count from 1, `names` from 0. The inner loop goes one position past the
    // reported count, so a shot listed there would show up in the comparison.
    for (int layer = 1; layer <= 5; ++layer) {
        ASSERT_TRUE(bridge.SwitchLayer(layer));
        const int count = bridge.GetShotCount();
        for (int position = 1; position <= count + 1; ++position) {
            const std::string name = bridge.GetShotNameWithIndex(position);
            if (name.empty() || bridge.GetShotIDByIndex(position) <= 0) break;
            names[static_cast<std::size_t>(layer - 1)].push_back(name);
        }
    }
    // Two scripted shots give three entries, because "Clear Layer" takes position 1 and moves
    // "Wide" to position 2.
    EXPECT_EQ(names[0], (std::vector<std::string>{"Clear Layer", "Wide", "Close"}));
    EXPECT_EQ(names[2], (std::vector<std::string>{"Clear Layer"}));
    EXPECT_EQ(names[3], (std::vector<std::string>{"Clear Layer", "Grüße 東京 🎬"}));
    EXPECT_FALSE(bridge.SwitchLayer(6));

    ASSERT_TRUE(bridge.SwitchLayer(4));
    const int greeting = bridge.GetShotIDByName("Grüße 東京 🎬");
    EXPECT_GT(greeting, 0);
    // The 22 bytes are the 19 of the name, the NUL and two more, so a match shows that the lookup
    // stops at the NUL.
    EXPECT_EQ(bridge.GetShotIDByName(std::string("Grüße 東京 🎬\0tail", 22)), greeting);
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // "e" would become part of \xDF.
    EXPECT_EQ(bridge.GetShotIDByName("Gr\xFC\xDF"
                                     "e"),
              0);  // Latin-1 bytes, not UTF-8

    ASSERT_TRUE(bridge.SwitchLayer(1));
    const int wide = bridge.GetShotIDByIndex(2);
    EXPECT_TRUE(bridge.SetActiveShot(wide));
    EXPECT_TRUE(bridge.IsShotIDInPreview(wide));
    EXPECT_TRUE(bridge.IsActiveShot(wide));
    EXPECT_FALSE(bridge.IsShotIDLive(wide));
    bridge.Go();
    EXPECT_TRUE(bridge.IsShotIDLive(wide));

    // Start and then toggle must end with broadcasting off. Recording goes start, stop, toggle, so
    // it ends on and is still on when the simulator is asked below.
    bridge.StartBroadcast();
    EXPECT_TRUE(bridge.IsBroadcasting());
    bridge.ToggleBroadcast();
    EXPECT_FALSE(bridge.IsBroadcasting());
    bridge.StartRecording();
    bridge.StopRecording();
    bridge.ToggleRecord();
    EXPECT_TRUE(bridge.IsRecording());
    bridge.SetAutoLive(true);
    EXPECT_TRUE(bridge.IsAutoLiveOn());
    bridge.StopBroadcast();
    bridge.GarbageCollect();
    EXPECT_TRUE(bridge.IsVorlaneRunning());

    // Asks the simulator directly, so the result does not rest on the bridge's own answers.
    const json state = vorlane.Call("sim.State");
    EXPECT_EQ(state["layers"][0]["live"], wide);
    EXPECT_EQ(state["recording"], true);
    EXPECT_EQ(state["autoLive"], true);
}

TEST_F(BridgeAgainstSimulator, EveryMemberIsNeutralWhileVorlaneIsAway) {
    vorlane.Stop();
    VorlaneBridge bridge;  // constructing never needs Vorlane
    EXPECT_FALSE(bridge.IsVorlaneRunning());
    EXPECT_FALSE(bridge.Initialize());
    EXPECT_FALSE(bridge.SwitchLayer(1));
    EXPECT_EQ(bridge.GetShotCount(), 0);
    EXPECT_EQ(bridge.GetShotIDByIndex(1), 0);
    EXPECT_EQ(bridge.GetShotNameWithIndex(1), "");
    EXPECT_EQ(bridge.GetShotIDByName("Wide"), 0);
    bridge.Go();
    bridge.SetAutoLive(true);
    bridge.GarbageCollect();

    // The same bridge object must find the simulator again, without being rebuilt.
    vorlane.Restart();
    EXPECT_TRUE(bridge.IsVorlaneRunning());
}
