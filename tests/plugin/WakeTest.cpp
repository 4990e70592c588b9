// After the computer slept, and when a device is plugged in again: every key on screen
// gets its picture and title again although nothing changed, and after a sleep the link
// reaches a Vorlane that restarted meanwhile without losing it.
#include <gtest/gtest.h>

#include <set>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

const char* const kWakeLog = "System woke up: painting every key again and checking Vorlane";
const char* const kLostLog = "ERROR: Vorlane not detected in running object table -- exiting";

/// Polls only when nudged: every cycle after the first one comes from a wake.
PluginHarness::Options RarePolling() {
    PluginHarness::Options options;
    options.pollInterval = std::chrono::minutes(10);
    return options;
}

void SendOnDevice(PluginHarness& harness, const std::string& event, const std::string& action,
                  const std::string& context, const std::string& device) {
    harness.SendMessage({{"event", event},
                         {"action", action},
                         {"context", context},
                         {"device", device},
                         {"payload", H::ActionPayload()}});
}

/// Places a shot key (layer 1, position 1), the three toggles, a go and a multishot key on
/// DEVICE1, one shot key on DEVICE2, and a shot key that left the screen; links and waits
/// until the first cycle painted them.
void PlaceKeysAndLink(PluginHarness& harness) {
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.Sim().Call("sim.SetLayer", {2, {"Wide"}});
    harness.Send("willAppear", H::kShot, "a-shot");
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    SendOnDevice(harness, "willAppear", H::kShot, "b-shot", "DEVICE2");
    harness.SendSettings(H::kShot, "b-shot", H::ShotSettings(2, 1));
    harness.Send("willAppear", H::kShot, "gone-shot");
    harness.SendSettings(H::kShot, "gone-shot", H::ShotSettings(1, 0));
    harness.Send("willDisappear", H::kShot, "gone-shot");
    harness.Send("willAppear", H::kBroadcast, "t-broadcast");
    harness.Send("willAppear", H::kRecord, "t-record");
    harness.Send("willAppear", H::kAutoLive, "t-autolive");
    harness.Send("willAppear", H::kGo, "go");
    harness.Send("willAppear", H::kMultiShot, "multi");
    const size_t launch = harness.Mark();
    harness.LaunchAndWaitForRepaint("a-shot");
    ASSERT_TRUE(harness.WaitEvent("setImage", "t-autolive", launch));
}

/// Waits until `context` was last painted with `picture` since `mark`.
bool WaitForPicture(PluginHarness& harness, size_t mark, const std::string& context,
                    const std::string& picture) {
    // The wait holds the recording's lock: read the messages it hands over.
    return harness.Host().WaitFor([&](const std::vector<json>& all) {
        std::string latest = "none";
        for (size_t at = mark; at < all.size(); ++at) {
            if (all[at].value("event", "") == "setImage" &&
                all[at].value("context", "") == context) {
                latest = H::Picture(all[at]);
            }
        }
        return latest == picture;
    });
}

/// "event:context:detail" of each message since `mark`, sorted: what was sent, whatever
/// the order of the keys.
std::multiset<std::string> Painted(const PluginHarness& harness, size_t mark) {
    std::multiset<std::string> painted;
    for (const json& message : harness.MessagesSince(mark)) {
        const std::string event = message.value("event", "");
        if (event == "setImage") {
            painted.insert("image:" + message.value("context", "") + ":" + H::Picture(message));
        } else if (event == "setTitle") {
            painted.insert("title:" + message.value("context", "") + ":" +
                           message["payload"].value("title", ""));
        } else if (event != "logMessage") {
            painted.insert(event + ":" + message.value("context", ""));
        }
    }
    return painted;
}

TEST(WakeTest, AWakeRepaintsEveryKeyOnScreenThatThePluginPaints) {
    PluginHarness harness(RarePolling());
    PlaceKeysAndLink(harness);
    const std::multiset<std::string> everyKey = {
        "image:a-shot:layer1",
        // Linked: each key is titled with the name of the shot at its position.
        "title:a-shot:Intro",
        "image:b-shot:layer2",
        "title:b-shot:Wide",
        "image:t-broadcast:broadcastImageOFF",
        "image:t-record:recordImageOFF",
        "image:t-autolive:autoLiveImageOFF",
        // Nothing in preview: nothing to take, the go key's plain picture.
        "image:go:goImage",
    };

    for (int wake = 0; wake < 2; ++wake) {
        SCOPED_TRACE("wake " + std::to_string(wake + 1));
        const size_t mark = harness.Mark();
        harness.SendMessage({{"event", "systemDidWakeUp"}});
        // Sent before the event returns, without waiting for Vorlane; the key that left
        // the screen gets nothing.
        EXPECT_EQ(Painted(harness, mark), everyKey);
        EXPECT_TRUE(harness.WaitLog(kWakeLog, mark));
    }
}

TEST(WakeTest, AWakeReachesVorlaneAtOnceAndKeepsTheLinkToAVorlaneThatRestarted) {
    PluginHarness harness(RarePolling());
    PlaceKeysAndLink(harness);
    // On air before the sleep.
    harness.Sim().Call("StartBroadcast");
    size_t mark = harness.Mark();
    harness.SendMessage({{"event", "systemDidWakeUp"}});
    ASSERT_TRUE(WaitForPicture(harness, mark, "t-broadcast", "broadcastImage"))
        << "the cycle a wake starts did not run";

    // Vorlane restarted while the computer slept: off air, its show as it opens.
    harness.Sim().Restart();
    harness.Sim().Call("sim.SetLayer", {1, {"Intro"}});
    harness.Sim().Call("sim.SetLayer", {2, {"Wide"}});
    mark = harness.Mark();
    harness.SendMessage({{"event", "systemDidWakeUp"}});
    ASSERT_TRUE(WaitForPicture(harness, mark, "t-broadcast", "broadcastImageOFF"))
        << json(harness.LatestPictures(mark)).dump();
    // Reached afresh rather than found gone: the shot keys never showed "no shot".
    for (const std::string& line : harness.LogsSince(mark)) EXPECT_NE(line, kLostLog);
    EXPECT_EQ(harness.LatestPictures(mark).at("a-shot"), "layer1");

    // Linked again: a press reaches the restarted Vorlane.
    harness.Send("keyDown", H::kBroadcast, "t-broadcast");
    EXPECT_EQ(harness.Sim().Call("sim.State")["broadcasting"], true);
}

TEST(WakeTest, AWakeWithoutVorlaneRepaintsTheKeysAsTheyAre) {
    PluginHarness harness;
    harness.Send("willAppear", H::kShot, "a-shot");
    harness.SendSettings(H::kShot, "a-shot", H::ShotSettings(1, 1));
    harness.Send("willAppear", H::kRecord, "t-record");
    const size_t mark = harness.Mark();
    harness.SendMessage({{"event", "systemDidWakeUp"}});
    // No launch: the toggle shows its neutral picture, the shot key its layer's "no shot".
    EXPECT_EQ(Painted(harness, mark),
              (std::multiset<std::string>{"image:a-shot:unmappedLayer1",
                                          "title:a-shot:Layer: 1\nIndex: 1", "image:t-record:"}));
}

TEST(WakeTest, ADeviceThatConnectsAgainGetsItsOwnKeysRepainted) {
    PluginHarness harness(RarePolling());
    PlaceKeysAndLink(harness);

    size_t mark = harness.Mark();
    harness.SendMessage({{"event", "deviceDidConnect"}, {"device", "DEVICE2"}});
    EXPECT_EQ(Painted(harness, mark),
              (std::multiset<std::string>{"image:b-shot:layer2", "title:b-shot:Wide"}));

    mark = harness.Mark();
    harness.SendMessage({{"event", "deviceDidConnect"}, {"device", "DEVICE9"}});
    EXPECT_EQ(Painted(harness, mark), std::multiset<std::string>());

    // A key that moved to another device is repainted with that one.
    SendOnDevice(harness, "willDisappear", H::kShot, "b-shot", "DEVICE2");
    SendOnDevice(harness, "willAppear", H::kShot, "b-shot", "DEVICE9");
    mark = harness.Mark();
    harness.SendMessage({{"event", "deviceDidConnect"}, {"device", "DEVICE2"}});
    EXPECT_EQ(Painted(harness, mark), std::multiset<std::string>());
}

}  // namespace
