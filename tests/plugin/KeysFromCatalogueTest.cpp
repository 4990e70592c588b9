// The shot catalogue as the plugin uses it, through real bridges and the real simulator:
// the names list for settings pages, name resolution with its write-back, multishot slots
// that keep to their layer, and a read that fails.
#include <gtest/gtest.h>

#include <map>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

json NamesFor(PluginHarness& harness, const std::string& action) {
    const size_t mark = harness.Mark();
    harness.Send("propertyInspectorDidAppear", action, "page");
    const auto sent = harness.WaitEvent("sendToPropertyInspector", "page", mark);
    return sent ? (*sent)["payload"] : json();
}

TEST(KeysFromCatalogueTest, NamesListAndNameResolution) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {1, {"Intro", "Wide"}});
    harness.Sim().Call("sim.SetLayer", {2, {"Hidden"}});
    harness.Sim().Call("sim.EnableLayer", {2, false});
    harness.Sim().Call("sim.SetLayer", {3, {"Close", "Wide"}});
    harness.Sim().Call("sim.SetLayer", {4, {"Intro"}});

    harness.SendSettings(H::kShot, "n-wide", H::ShotSettings(5, 4, "name", "Wide"));
    harness.SendSettings(H::kShot, "n-close", H::ShotSettings(1, 1, "name", "Close"));
    harness.SendSettings(H::kShot, "n-nope", H::ShotSettings(2, 3, "name", "Nope"));
    harness.SendSettings(H::kShot, "n-clear", H::ShotSettings(1, 1, "name", "Clear Layer 4"));
    harness.SendSettings(H::kShot, "n-short", H::ShotSettings(3, 1, "name", "Clear Layer"));
    harness.SendSettings(H::kMultiShot, "m-names",
                         H::MultiShotSettings({0, 0, 0, 0, 0}, "name", {"Intro", "", "Close"}));
    const size_t launch = harness.Mark();
    harness.LaunchAndWaitForRepaint("n-wide");
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 4));

    // Catalogue order; the disabled layer is skipped; repeats stay.
    const json names = {"Clear Layer 1", "Intro",         "Wide",  "Clear Layer 3", "Close",
                        "Wide",          "Clear Layer 4", "Intro", "Clear Layer 5"};
    EXPECT_EQ(NamesFor(harness, H::kShot), json({{"names", names}}));
    EXPECT_EQ(NamesFor(harness, H::kMultiShot), json({{"names", names}}));

    // Each resolving key writes its settings back when they change, not in every cycle.
    // The earliest shot of a repeated name wins; an unknown name writes nothing. (A Clear
    // Layer name resolves without Vorlane, so that one was written before the launch.)
    const std::map<std::string, json> expected = {
        {"n-wide", {{"mode", "name"}, {"layer", "1"}, {"index", "2"}, {"name", "Wide"}}},
        {"n-close", {{"mode", "name"}, {"layer", "3"}, {"index", "1"}, {"name", "Close"}}},
        {"n-clear", {{"mode", "name"}, {"layer", "4"}, {"index", "0"}, {"name", "Clear Layer 4"}}},
        {"m-names",
         {{"mode", "name"},
          {"index1", "1"},
          {"index2", "-1"},
          {"index3", "1"},
          {"index4", "-1"},
          {"index5", "-1"},
          {"name1", "Intro"},
          {"name2", ""},
          {"name3", "Close"},
          {"name4", ""},
          {"name5", ""}}},
    };
    std::map<std::string, json> written;
    for (const json& message : harness.EventsSince(0, "setSettings")) {
        written[message.value("context", "")] = message["payload"];
    }
    EXPECT_EQ(written, expected);
    std::map<std::string, int> writesSinceLaunch;
    for (const json& message : harness.EventsSince(launch, "setSettings")) {
        EXPECT_EQ(++writesSinceLaunch[message.value("context", "")], 1) << message;
    }

    // Pictures: resolved keys on their shot's layer; an unknown name keeps its old layer
    // and shows it as unmapped; a too-short Clear Layer name is just an unknown name.
    const std::map<std::string, std::string> pictures = harness.LatestPictures(0);
    EXPECT_EQ(pictures.at("n-wide"), "layer1");
    EXPECT_EQ(pictures.at("n-close"), "layer3");
    EXPECT_EQ(pictures.at("n-clear"), "clearLayer4");
    EXPECT_EQ(pictures.at("n-nope"), "unmappedLayer2");
    EXPECT_EQ(pictures.at("n-short"), "unmappedLayer3");

    // A key pressed after resolution selects the resolved layer and looks its shot up by
    // name there, so it puts its own shot on air even if the shot moved since the read.
    const size_t calls = harness.CallMark();
    harness.Send("keyDown", H::kShot, "n-wide");
    const std::vector<json> press = harness.CallsOnConnectionOf(calls, "SetActiveShot");
    ASSERT_EQ(press.size(), 3u);
    EXPECT_EQ(press[0]["args"], json({1}));
    EXPECT_EQ(press[1],
              (json{{"op", "GetShotIDByName"}, {"args", {"Wide"}}, {"conn", press[1]["conn"]}}));

    // Settings received again are written back again, even when they resolve the same.
    const size_t again = harness.Mark();
    harness.SendSettings(H::kShot, "n-wide", H::ShotSettings(5, 4, "name", "Wide"));
    EXPECT_EQ(harness.EventsSince(again, "setSettings", "n-wide").size(), 1u);
}

TEST(KeysFromCatalogueTest, AMultishotSlotNeverTakesAShotOfAnotherLayer) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {1, {"Intro", "Wide"}});
    harness.Sim().Call("sim.SetLayer", {3, {"Close", "Guest"}});
    // "Guest" exists only on layer 3: looked up on any layer it would give position 2,
    // and the press would put layer 1's "Wide" (position 2) on air.
    harness.SendSettings(
        H::kMultiShot, "m",
        H::MultiShotSettings({0, 0, 0, 0, 0}, "name", {"Guest", "", "Guest", "", "Clear Layer 5"}));
    harness.SendSettings(H::kShot, "k1", H::ShotSettings(1, 1));
    const size_t launch = harness.Mark();
    harness.LaunchAndWaitForRepaint("k1");
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));
    const std::vector<json> written = harness.EventsSince(launch, "setSettings", "m");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["payload"], (json{{"mode", "name"},
                                           {"index1", "-1"},
                                           {"index2", "-1"},
                                           {"index3", "2"},
                                           {"index4", "-1"},
                                           {"index5", "0"},
                                           {"name1", "Guest"},
                                           {"name2", ""},
                                           {"name3", "Guest"},
                                           {"name4", ""},
                                           {"name5", "Clear Layer 5"}}));

    const size_t calls = harness.CallMark();
    harness.Send("keyDown", H::kMultiShot, "m");
    std::vector<json> switches;
    for (const json& call : harness.CallsOnConnectionOf(calls, "SetActiveShot")) {
        if (call.value("op", "") == "SwitchLayer") switches.push_back(call["args"][0]);
    }
    EXPECT_EQ(switches, (std::vector<json>{3, 5}));
    const json state = harness.Sim().Call("sim.State");
    EXPECT_EQ(state["layers"][0]["preview"], 0);
    EXPECT_EQ(state["layers"][2]["preview"], state["layers"][2]["shots"][2]["id"]);
    EXPECT_EQ(state["layers"][4]["preview"], state["layers"][4]["shots"][0]["id"]);
}

TEST(KeysFromCatalogueTest, OnlyALayersOwnClearLayerNameClearsIt) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {2, {"Clear Layer Logo", "Clear Layer 3"}});
    // Slot 2 names real shots that merely hold the words, slot 3 another layer's Clear
    // Layer: each is an ordinary name, looked up on the slot's own layer.
    harness.SendSettings(H::kMultiShot, "logo",
                         H::MultiShotSettings({0, 0, 0, 0, 0}, "name",
                                              {"", "Clear Layer Logo", "Clear Layer 2", "", ""}));
    harness.SendSettings(
        H::kMultiShot, "other",
        H::MultiShotSettings({0, 0, 0, 0, 0}, "name", {"", "Clear Layer 3", "", "", ""}));
    harness.SendSettings(H::kShot, "k-logo", H::ShotSettings(1, 1, "name", "Clear Layer Logo"));
    const size_t launch = harness.Mark();
    harness.LaunchAndWaitForRepaint("k-logo");
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));
    const std::vector<json> logo = harness.EventsSince(launch, "setSettings", "logo");
    ASSERT_FALSE(logo.empty());
    EXPECT_EQ(logo.back()["payload"]["index2"], "1");
    EXPECT_EQ(logo.back()["payload"]["index3"], "-1");
    const std::vector<json> other = harness.EventsSince(launch, "setSettings", "other");
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.back()["payload"]["index2"], "2");
    // The shot key follows its real shot on layer 2 and shows it as an ordinary shot.
    EXPECT_EQ(harness.LatestPictures(launch)["k-logo"], "layer2");

    harness.Send("keyDown", H::kMultiShot, "logo");
    json state = harness.Sim().Call("sim.State");
    EXPECT_EQ(state["layers"][1]["preview"], state["layers"][1]["shots"][1]["id"]);
    harness.Send("keyDown", H::kMultiShot, "other");
    state = harness.Sim().Call("sim.State");
    EXPECT_EQ(state["layers"][1]["preview"], state["layers"][1]["shots"][2]["id"]);
    harness.Send("keyDown", H::kShot, "k-logo");
    state = harness.Sim().Call("sim.State");
    EXPECT_EQ(state["layers"][1]["preview"], state["layers"][1]["shots"][1]["id"]);
}

TEST(KeysFromCatalogueTest, ADisabledLayerListsNotEvenItsClearLayerShot) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {2, {"A"}});
    harness.Sim().Call("sim.SetLayer", {3, {"B"}});
    harness.SendSettings(H::kShot, "by-position", H::ShotSettings(2, 0));
    harness.SendSettings(H::kShot, "by-name", H::ShotSettings(1, 1, "name", "Clear Layer 2"));
    // Layer 2's Clear Layer shot and layer 3's B, by position and by name.
    harness.SendSettings(H::kMultiShot, "multi", H::MultiShotSettings({-1, 0, 1, -1, -1}));
    harness.SendSettings(
        H::kMultiShot, "multi-by-name",
        H::MultiShotSettings({-1, 0, 1, -1, -1}, "name", {"", "Clear Layer 2", "B", "", ""}));
    harness.LaunchAndWaitForRepaint("by-position");
    // B goes live: with layer 2 disabled, B is all that the multishot keys put up.
    const json layers = harness.Sim().Call("sim.State")["layers"];
    harness.Sim().Call("SwitchLayer", {3});
    harness.Sim().Call("SetActiveShot", json::array({layers[2]["shots"][1]["id"]}));
    harness.Sim().Call("Go");
    const auto shows = [&](const std::map<std::string, std::string>& expected) {
        return PluginHarness::Eventually([&] {
            const std::map<std::string, std::string> pictures = harness.LatestPictures(0);
            for (const auto& [context, picture] : expected) {
                const auto shown = pictures.find(context);
                if (shown == pictures.end() || shown->second != picture) return false;
            }
            return true;
        });
    };
    EXPECT_TRUE(shows({{"by-position", "clearLayer2"},
                       {"by-name", "clearLayer2"},
                       {"multi", "multishotImage"},
                       {"multi-by-name", "multishotImage"}}));

    harness.Sim().Call("sim.EnableLayer", {2, false});
    EXPECT_TRUE(shows({{"by-position", "unmappedLayer2"},
                       {"by-name", "unmappedLayer2"},
                       {"multi", "multishotImageLive"},
                       {"multi-by-name", "multishotImageLive"}}));
    // A press says that Vorlane does not list the shot, and calls nothing.
    const size_t calls = harness.CallMark();
    const size_t mark = harness.Mark();
    harness.Send("keyDown", H::kShot, "by-position");
    EXPECT_EQ(harness.EventsSince(mark, "showAlert", "by-position").size(), 1u);
    const std::vector<json>& made = harness.Calls();
    for (size_t at = calls; at < made.size(); ++at) EXPECT_NE(made[at]["op"], "SetActiveShot");

    harness.Sim().Call("sim.EnableLayer", {2, true});
    EXPECT_TRUE(shows({{"by-position", "clearLayer2"},
                       {"by-name", "clearLayer2"},
                       {"multi", "multishotImage"},
                       {"multi-by-name", "multishotImage"}}));
}

TEST(KeysFromCatalogueTest, AShotWithoutANameAndAReadThatFailsPartWay) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {1, {"A", "B"}});
    harness.Sim().Call("sim.SetLayer", {2, {"C", "", "D"}});
    harness.Sim().Call("sim.SetLayer", {3, {"E"}});
    harness.SendSettings(H::kShot, "before", H::ShotSettings(2, 3));
    harness.LaunchAndWaitForRepaint("before");

    // A shot without a name keeps its place: the shots after it, and the layers after its
    // own, are read as ever, and the settings page lists it where it stands.
    EXPECT_EQ(NamesFor(harness, H::kShot),
              json({{"names",
                     {"Clear Layer 1", "A", "B", "Clear Layer 2", "C", "", "D", "Clear Layer 3",
                      "E", "Clear Layer 4", "Clear Layer 5"}}}));
    const std::vector<std::tuple<std::string, json, std::string>> keys = {
        {"p-2-2", H::ShotSettings(2, 2), "layer2"},
        {"p-2-3", H::ShotSettings(2, 3), "layer2"},
        {"p-3-1", H::ShotSettings(3, 1), "layer3"},
        {"p-3-2", H::ShotSettings(3, 2), "unmappedLayer3"},
        {"n-c", H::ShotSettings(5, 1, "name", "C"), "layer2"},
        {"n-e", H::ShotSettings(5, 1, "name", "E"), "layer3"},
        // It is never found by name.
        {"n-none", H::ShotSettings(5, 1, "name", ""), "unmappedLayer5"},
    };
    for (const auto& [context, settings, picture] : keys) {
        const size_t mark = harness.Mark();
        harness.SendSettings(H::kShot, context, settings);
        ASSERT_TRUE(harness.Host().WaitForMessage(
            [&](const json& m) {
                return m.value("context", "") == context && H::Picture(m) == picture;
            },
            H::kWait, mark))
            << context;
    }

    // While Vorlane fails to name the shots at their positions, the reads that fail keep
    // what was known: nothing goes unmapped.
    harness.Sim().Call("sim.Fault", {"GetShotIDByIndex", "error", 0});
    const size_t failing = harness.Mark();
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 3));
    for (const json& image : harness.EventsSince(failing, "setImage")) {
        EXPECT_EQ(H::Picture(image).rfind("unmapped", 0), std::string::npos) << image;
    }

    // Once Vorlane answers again the next cycle reads what changed and repaints.
    harness.Sim().Call("sim.SetLayer", {2, {"C", "X"}});
    harness.Sim().Call("sim.Fault", {"GetShotIDByIndex", "none", 0});
    const size_t mended = harness.Mark();
    ASSERT_TRUE(harness.Host().WaitForMessage(
        [](const json& m) {
            return m.value("context", "") == "p-2-3" && H::Picture(m) == "unmappedLayer2";
        },
        H::kWait, mended));
}

// One shot without a name once froze every key, the toggles among them.
TEST(KeysFromCatalogueTest, AShotWithoutANameKeepsItsPlaceAndFreezesNothing) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {1, {"Cam A", "", "Cam B"}});
    harness.Sim().Call("sim.SetLayer", {2, {"E"}});
    harness.SendSettings(H::kShot, "p-1-3", H::ShotSettings(1, 3));
    harness.SendSettings(H::kShot, "n-cam-b", H::ShotSettings(5, 1, "name", "Cam B"));
    harness.SendSettings(H::kShot, "p-2-1", H::ShotSettings(2, 1));
    harness.Send("willAppear", H::kBroadcast, "b", H::ActionPayload());
    const size_t launch = harness.Mark();
    harness.LaunchAndWaitForRepaint("p-2-1");
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 2));
    const std::map<std::string, std::string> pictures = harness.LatestPictures(launch);
    // Past the nameless shot, in their places: the key that follows "Cam B" found it there.
    EXPECT_EQ(pictures.at("p-1-3"), "layer1");
    EXPECT_EQ(pictures.at("n-cam-b"), "layer1");
    EXPECT_EQ(pictures.at("p-2-1"), "layer2");
    EXPECT_EQ(NamesFor(harness, H::kShot),
              json({{"names",
                     {"Clear Layer 1", "Cam A", "", "Cam B", "Clear Layer 2", "E", "Clear Layer 3",
                      "Clear Layer 4", "Clear Layer 5"}}}));

    // The toggles follow Vorlane every cycle, also while the shots cannot be read at all.
    for (const char* fault : {"none", "error"}) {
        harness.Sim().Call("sim.Fault", {"GetShotIDByIndex", fault, 0});
        for (const char* op : {"StartBroadcast", "StopBroadcast"}) {
            const size_t mark = harness.Mark();
            harness.Sim().Call(op);
            const std::string picture =
                std::string(op) == "StartBroadcast" ? "broadcastImage" : "broadcastImageOFF";
            ASSERT_TRUE(harness.Host().WaitForMessage(
                [&](const json& m) {
                    return m.value("event", "") == "setImage" && m.value("context", "") == "b" &&
                           H::Picture(m) == picture;
                },
                H::kWait, mark))
                << op << " while the shots' reads fail: " << fault;
        }
    }
}

}  // namespace

namespace {

/// The title `context` was last sent since `mark`, or "none".
std::string LatestTitle(const std::vector<json>& all, size_t mark, const std::string& context) {
    std::string latest = "none";
    for (size_t at = mark; at < all.size(); ++at) {
        if (all[at].value("event", "") == "setTitle" && all[at].value("context", "") == context) {
            latest = all[at]["payload"].value("title", "");
        }
    }
    return latest;
}

/// Waits until every key of `titles` was last titled as given since `mark`.
bool WaitForTitles(PluginHarness& harness, size_t mark,
                   const std::map<std::string, std::string>& titles) {
    return harness.Host().WaitFor([&](const std::vector<json>& all) {
        for (const auto& [context, title] : titles) {
            if (LatestTitle(all, mark, context) != title) return false;
        }
        return true;
    });
}

}  // namespace

TEST(KeysFromCatalogueTest, APositionKeyIsTitledWithTheShotThereAndFollowsTheList) {
    PluginHarness harness;
    harness.Sim().Call("sim.SetLayer", {1, {"Two Shot", "Audience"}});
    const size_t start = harness.Mark();
    harness.SendSettings(H::kShot, "first", H::ShotSettings(1, 1));
    harness.SendSettings(H::kShot, "third", H::ShotSettings(1, 3));
    harness.SendSettings(H::kShot, "clear", H::ShotSettings(1, 0));
    harness.SendSettings(H::kShot, "by-name", H::ShotSettings(1, 2, "name", "Audience"));
    // Not linked: which shot sits at a position is not known.
    EXPECT_TRUE(WaitForTitles(harness, start,
                              {{"first", "Layer: 1\nIndex: 1"},
                               {"third", "Layer: 1\nIndex: 3"},
                               {"clear", "Layer: 1\nClear"},
                               {"by-name", "Audi\nence"}}));

    size_t mark = harness.Mark();
    harness.LaunchAndWaitForRepaint("first");
    // Linked: the name at the position, shortened as a name key's; a position that holds
    // no shot keeps its layer and position.
    EXPECT_TRUE(WaitForTitles(harness, mark,
                              {{"first", "Two\nShot"}, {"clear", "Clear 1"}, {"by-name", "none"}}));
    EXPECT_EQ(LatestTitle(harness.MessagesSince(0), start, "third"), "Layer: 1\nIndex: 3");

    // The list changes in Vorlane: the title follows within a cycle, and only the keys whose
    // shot changed are sent a title.
    mark = harness.Mark();
    harness.Sim().Call("sim.SetLayer", {1, {"Audience", "Two Shot", "Closing Credits"}});
    EXPECT_TRUE(WaitForTitles(harness, mark,
                              {{"first", "Audi\nence"},
                               {"third", "Closing\nCredits"},
                               {"clear", "none"},
                               {"by-name", "none"}}));
    // Nothing changes in Vorlane: no title goes out again.
    mark = harness.Mark();
    ASSERT_TRUE(harness.WaitForCycles(harness.CallMark(), 3));
    EXPECT_TRUE(harness.EventsSince(mark, "setTitle").empty());

    // Vorlane goes away: layer and position again.
    mark = harness.Mark();
    harness.Sim().Stop();
    EXPECT_TRUE(WaitForTitles(harness, mark,
                              {{"first", "Layer: 1\nIndex: 1"},
                               {"third", "Layer: 1\nIndex: 3"},
                               {"clear", "Layer: 1\nClear"},
                               {"by-name", "none"}}));
}
