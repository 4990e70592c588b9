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

    /// Makes a change in Vorlane as an operator there would, then waits `cycles` cycles.
    void ChangeInVorlane(const std::function<void()>& change, size_t cycles) {
        const size_t callMark = Calls().size();
        change();
        ASSERT_TRUE(WaitForCycles(callMark, cycles));
    }

    int ShotId(int layer, int index) {
        return vorlane.Call("sim.State")["layers"][layer - 1]["shots"][index]["id"];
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
    ChangeInVorlane(
        [&] {
            vorlane.Call("SwitchLayer", {1});
            vorlane.Call("SetActiveShot", {ShotId(1, 2)});
        },
        3);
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

}  // namespace
