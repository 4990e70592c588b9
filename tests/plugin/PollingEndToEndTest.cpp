// What the keys show keeps up with Vorlane while the program reads only what they show:
// the real vorlane-keys program (polling once a second, as shipped) against a TestHost and
// the real simulator. Bounds are counted in polling cycles (the program's IsVorlaneRunning
// calls), not in seconds, so a loaded machine does not change the verdict.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

namespace {

using nlohmann::json;

const char* const kShot = "net.nimbrel.vorlane.shot";
const char* const kLayerDial = "net.nimbrel.vorlane.layerdial";
const char* const kGo = "net.nimbrel.vorlane.go";
const char* const kBroadcast = "net.nimbrel.vorlane.broadcast";

class PollingEndToEndTest : public ::testing::Test {
protected:
    PollingEndToEndTest()
        : vorlane(Simulator::ForShow(
              {{"layers",
                json::array({json::array({"A", "B", "C"}), json::array({"P", "Q", "R"}),
                             json::array({"Close", "Wide"}), json::array(), json::array()})}})),
          plugin(host, Options()) {}

    PluginProcess::Options Options() const {
        PluginProcess::Options options;
        options.workingDirectory = images.Path();
        options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
        return options;
    }

    /// Every call Vorlane received so far, oldest first.
    const std::vector<json>& Calls() {
        for (const json& call : vorlane.Call("sim.Calls")) calls.push_back(call);
        return calls;
    }
    /// Waits until `cycles` polling cycles have begun after `callMark`: with 2, the first
    /// cycle that began after the mark has read Vorlane whole.
    bool WaitForCycles(size_t callMark, size_t cycles) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            size_t begun = 0;
            const std::vector<json>& all = Calls();
            for (size_t at = callMark; at < all.size(); ++at) {
                begun += all[at].value("op", "") == "IsVorlaneRunning";
            }
            if (begun >= cycles) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    /// The last message of `event` for `context` since `mark`, or null.
    json Latest(const std::string& event, const std::string& context, size_t mark) {
        json latest;
        const std::vector<json> messages = host.Messages();
        for (size_t at = mark; at < messages.size(); ++at) {
            if (messages[at].value("event", "") == event &&
                messages[at].value("context", "") == context) {
                latest = messages[at];
            }
        }
        return latest;
    }
    std::string LatestPicture(const std::string& context, size_t mark) {
        const json image = Latest("setImage", context, mark);
        return image.is_null() ? "" : ImageFolder::NameOf(image["payload"].value("image", "?"));
    }
    /// The dial's strip as its setFeedback messages built it, item by item.
    json Strip(const std::string& context) {
        json strip = json::object();
        for (const json& message : host.Messages()) {
            if (message.value("event", "") == "setFeedback" &&
                message.value("context", "") == context) {
                strip.update(message["payload"]);
            }
        }
        return strip;
    }

    /// Asks `done` every 20 ms until it holds (true) or 30 s are up (false).
    static bool Eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    /// Makes a change in Vorlane as an operator there would, then waits until `cycles`
    /// cycles have begun after it: with 2, the first cycle that began after the change has
    /// read and painted; with 3, two have. The mark is taken once the change is made, so a
    /// cycle that was already reading when it was made never counts.
    void ChangeInVorlane(const std::function<void()>& change, size_t cycles) {
        change();
        const size_t callMark = Calls().size();
        ASSERT_TRUE(WaitForCycles(callMark, cycles));
    }

    int ShotId(int layer, int index) {
        return vorlane.Call("sim.State")["layers"][layer - 1]["shots"][index]["id"];
    }
    /// Puts a shot into preview in Vorlane itself, and takes every preview live with `go`.
    void PreviewInVorlane(int layer, int index, bool go = false) {
        const int shotId = ShotId(layer, index);
        vorlane.Call("SwitchLayer", {layer});
        vorlane.Call("SetActiveShot", {shotId});
        if (go) vorlane.Call("Go");
    }

    ImageFolder images;
    Simulator vorlane;
    TestHost host;
    PluginProcess plugin;
    std::vector<json> calls;
};

TEST_F(PollingEndToEndTest, WhatKeysShowFollowsVorlaneWithinTheBounds) {
    const json positionKey = TestHost::ActionPayload({{"layer", "1"}, {"index", "2"}});
    const json nameKey = TestHost::ActionPayload(
        {{"mode", "name"}, {"layer", "3"}, {"index", "2"}, {"name", "Wide"}});
    for (const auto& [context, payload] : {std::pair{"k1", positionKey}, {"n-wide", nameKey}}) {
        host.SendEvent("willAppear", kShot, context, payload);
        host.SendEvent("didReceiveSettings", kShot, context, payload);
    }
    json dialPayload = TestHost::ActionPayload({{"layer", "2"}});
    dialPayload["controller"] = "Encoder";
    host.SendEvent("willAppear", kLayerDial, "d2", dialPayload);
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(host.WaitForMessage([](const json& m) {
        return m.value("event", "") == "setImage" && m.value("context", "") == "k1" &&
               ImageFolder::NameOf(m["payload"].value("image", "?")) == "layer1";
    }));

    // A change of preview made in Vorlane: within two cycles and a read.
    size_t mark = host.MessageCount();
    ChangeInVorlane([&] { PreviewInVorlane(1, 2); }, 3);
    EXPECT_EQ(LatestPicture("k1", mark), "layer1Preview");

    // A shot inserted in front: the key's position holds another shot within one cycle.
    mark = host.MessageCount();
    ChangeInVorlane([&] { vorlane.Call("sim.SetLayer", {1, {"New", "A", "B", "C"}}); }, 2);
    EXPECT_EQ(LatestPicture("k1", mark), "layer1");

    // A shown shot renamed: the dial that stands on it says its new name within one cycle.
    host.SendEvent("dialRotate", kLayerDial, "d2", [&] {
        json payload = dialPayload;
        payload["ticks"] = 3;
        return payload;
    }());
    ASSERT_TRUE(Eventually([&] { return Strip("d2")["browse"]["value"] == "Push: 3 R"; }));
    ChangeInVorlane([&] { vorlane.Call("sim.SetLayer", {2, {"P", "Q", "Arr"}}); }, 2);
    EXPECT_EQ(Strip("d2")["browse"]["value"], "Push: 3 Arr");

    // A name key's shot moved to another layer: the key follows it within one cycle.
    mark = host.MessageCount();
    ChangeInVorlane(
        [&] {
            vorlane.Call("sim.SetLayer", {3, {"Close"}});
            vorlane.Call("sim.SetLayer", {1, {"New", "A", "B", "C", "Wide"}});
        },
        2);
    EXPECT_EQ(Latest("setSettings", "n-wide", mark)["payload"],
              json({{"mode", "name"}, {"layer", "1"}, {"index", "5"}, {"name", "Wide"}}));

    // A settings page that opens right after a rename lists the new name.
    vorlane.Call("sim.SetLayer", {1, {"New", "Ay", "B", "C", "Wide"}});
    mark = host.MessageCount();
    host.SendEvent("propertyInspectorDidAppear", kShot, "k1");
    const auto names =
        host.WaitForEvent("sendToPropertyInspector", "k1", TestHost::kDefaultTimeout, mark);
    ASSERT_TRUE(names);
    EXPECT_EQ((*names)["payload"]["names"],
              json({"Clear Layer 1", "New", "Ay", "B", "C", "Wide", "Clear Layer 2", "P", "Q",
                    "Arr", "Clear Layer 3", "Close", "Clear Layer 4", "Clear Layer 5"}));

    // With nothing on screen, Vorlane is only asked whether it is there.
    for (const char* context : {"k1", "n-wide"}) host.SendEvent("willDisappear", kShot, context);
    host.SendEvent("willDisappear", kLayerDial, "d2");
    size_t callMark = Calls().size();
    ASSERT_TRUE(WaitForCycles(callMark, 2));
    callMark = Calls().size();
    ASSERT_TRUE(WaitForCycles(callMark, 4));
    const std::vector<json>& idle = Calls();
    for (size_t at = callMark; at < idle.size(); ++at) {
        EXPECT_EQ(idle[at].value("op", ""), "IsVorlaneRunning") << idle[at];
    }
}

TEST_F(PollingEndToEndTest, LiveShotsTogglesRemovalsAndTheListADialBrowsesFollowVorlane) {
    const json positionKey = TestHost::ActionPayload({{"layer", "1"}, {"index", "1"}});
    host.SendEvent("willAppear", kShot, "k1", positionKey);
    host.SendEvent("didReceiveSettings", kShot, "k1", positionKey);
    for (const char* action : {kGo, kBroadcast}) {
        host.SendEvent("willAppear", action, action, TestHost::ActionPayload());
    }
    json dialPayload = TestHost::ActionPayload({{"layer", "2"}});
    dialPayload["controller"] = "Encoder";
    host.SendEvent("willAppear", kLayerDial, "d2", dialPayload);
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(Eventually([&] {
        return LatestPicture("k1", 0) == "layer1" &&
               LatestPicture(kBroadcast, 0) == "broadcastImageOFF" &&
               Strip("d2")["preview"]["value"] == "PVW none";
    }));

    // The live shot of a layer with a key, changed in Vorlane: within two cycles and a read.
    size_t mark = host.MessageCount();
    ChangeInVorlane([&] { PreviewInVorlane(1, 1, true); }, 3);
    EXPECT_EQ(LatestPicture("k1", mark), "layer1Live");

    // On the dial's layer, preview and live move to shots nothing shows: the strip, and the
    // go key that lights while a preview is not live, follow.
    mark = host.MessageCount();
    ChangeInVorlane(
        [&] {
            PreviewInVorlane(2, 2, true);
            PreviewInVorlane(2, 3);
        },
        3);
    EXPECT_EQ(Strip("d2")["preview"]["value"], "PVW 3 R");
    EXPECT_EQ(Strip("d2")["live"]["value"], "LIVE 2 Q");
    EXPECT_EQ(LatestPicture(kGo, mark), "goImageReady");
    mark = host.MessageCount();
    ChangeInVorlane([&] { vorlane.Call("Go"); }, 3);
    EXPECT_EQ(Strip("d2")["live"]["value"], "LIVE 3 R");
    EXPECT_EQ(LatestPicture(kGo, mark), "goImage");

    // A toggle switched in Vorlane: within two cycles and a read.
    mark = host.MessageCount();
    ChangeInVorlane([&] { vorlane.Call("StartBroadcast"); }, 3);
    EXPECT_EQ(LatestPicture(kBroadcast, mark), "broadcastImage");

    // The key's shot removed: the key shows it missing within one cycle.
    mark = host.MessageCount();
    ChangeInVorlane([&] { vorlane.Call("sim.SetLayer", {1, json::array()}); }, 2);
    EXPECT_EQ(LatestPicture("k1", mark), "unmappedLayer1");

    // A shot that nothing shows is renamed. A dial that then starts to browse gets the
    // layer's current list read for it, so each further turn names the shot it reaches at
    // once, not as it was called before.
    ChangeInVorlane([&] { vorlane.Call("sim.SetLayer", {2, {"Pea", "Q", "R"}}); }, 2);
    json turn = dialPayload;
    turn["ticks"] = -1;
    host.SendEvent("dialRotate", kLayerDial, "d2", turn);
    ASSERT_TRUE(Eventually([&] { return Strip("d2")["browse"]["value"] == "Push: 2 Q"; }));
    const size_t callMark = Calls().size();
    ASSERT_TRUE(WaitForCycles(callMark, 2));
    mark = host.MessageCount();
    host.SendEvent("dialRotate", kLayerDial, "d2", turn);
    const auto browsed = host.WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "setFeedback" && m.value("context", "") == "d2" &&
                   m["payload"].contains("browse");
        },
        TestHost::kDefaultTimeout, mark);
    ASSERT_TRUE(browsed);
    EXPECT_EQ((*browsed)["payload"]["browse"]["value"], "Push: 1 Pea");
}

}  // namespace
