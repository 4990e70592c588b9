// Settings and appearance of keys: what is registered, which messages go out and in which
// order. No Vorlane is linked here.
#include <gtest/gtest.h>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

PluginHarness::Options WithoutSimulator() {
    PluginHarness::Options options;
    options.simulator = false;
    return options;
}

/// "event:context:detail" for compact sequence assertions; detail is the picture of a
/// setImage and the title of a setTitle.
std::vector<std::string> Describe(const std::vector<json>& messages) {
    std::vector<std::string> described;
    for (const json& message : messages) {
        const std::string event = message.value("event", "");
        std::string text = event + ":" + message.value("context", "");
        if (event == "setImage") text += ":" + PluginHarness::Picture(message);
        if (event == "setTitle") text += ":" + message["payload"].value("title", "");
        described.push_back(text);
    }
    return described;
}

TEST(KeySettingsTest, ShotSettingsSendImageTitleImageInThatOrder) {
    PluginHarness harness(WithoutSimulator());
    size_t mark = harness.Mark();
    harness.SendSettings(H::kShot, "k1",
                         {{"mode", ""}, {"layer", "2"}, {"index", "3"}, {"name", "x"}});
    // Not linked: the key shows its layer's unmapped picture from the first picture on (the
    // second one, the same, is left out), then its title.
    EXPECT_EQ(
        Describe(harness.MessagesSince(mark)),
        (std::vector<std::string>{"setImage:k1:unmappedLayer2", "setTitle:k1:Layer: 2\nIndex: 3"}));

    // Settings received again start from the flags the key has now; the key is painted
    // whole again, but the second picture, the same as the first, is left out.
    mark = harness.Mark();
    harness.SendSettings(H::kShot, "k1", H::ShotSettings(4, 0));
    EXPECT_EQ(
        Describe(harness.MessagesSince(mark)),
        (std::vector<std::string>{"setImage:k1:unmappedLayer4", "setTitle:k1:Layer: 4\nClear"}));

    // The exact shape of the messages.
    const std::vector<json> sent = harness.MessagesSince(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (json{{"event", "setTitle"},
                             {"context", "k1"},
                             {"payload", {{"target", 0}, {"title", "Layer: 4\nClear"}}}}));
    EXPECT_EQ(sent[0]["payload"]["target"], 0);
    EXPECT_EQ(sent[0]["payload"]["image"].get<std::string>().rfind("data:image/png;base64,", 0),
              0u);
}

TEST(KeySettingsTest, TitleTable) {
    PluginHarness harness(WithoutSimulator());
    const std::vector<std::pair<json, std::string>> cases = {
        {H::ShotSettings(2, 0), "Layer: 2\nClear"},
        {H::ShotSettings(2, 4, "automatic"), "Layer: 2\nIndex: 4"},
        {H::ShotSettings(1, -1), "Layer: 1\nIndex: -1"},
        {H::ShotSettings(1, 255), "Layer: 1\nIndex: -1"},
        {{{"layer", "258"}, {"index", " 3a"}}, "Layer: 2\nIndex: 3"},
        {{{"layer", "+5"}, {"index", "-129"}}, "Layer: 5\nIndex: 127"},
        {H::ShotSettings(3, 1, "Name", "Interview"), "Layer: 3\nIndex: 1"},
        {H::ShotSettings(3, 1, "name", ""), "None"},
        {H::ShotSettings(3, 1, "name", "Seven77"), "Seven77"},
        {H::ShotSettings(3, 1, "name", "Eight888"), "Eigh\nt888"},
        {H::ShotSettings(3, 1, "name", "Lower Third Guest"), "Lower\nTh…Guest"},
        {H::ShotSettings(3, 1, "name", "Clear Layer 4"), "Clear 4"},
        // Lines count characters, so "é" and "€" are never split; the title still arrives.
        {H::ShotSettings(3, 1, "name", "Kamerxé1"), "Kame\nrxé1"},
        {H::ShotSettings(3, 1, "name", "Opening tit€le"), "Opening\ntit€le"},
        // Too short to name a layer: an ordinary name, and the event goes on.
        {H::ShotSettings(3, 1, "name", "Clear Layer"), "Clear\nLayer"},
    };
    for (size_t at = 0; at < cases.size(); ++at) {
        const std::string context = "title-" + std::to_string(at);
        const size_t mark = harness.Mark();
        harness.SendSettings(H::kShot, context, cases[at].first);
        const auto title = harness.WaitEvent("setTitle", context, mark);
        ASSERT_TRUE(title) << cases[at].first.dump();
        EXPECT_EQ((*title)["payload"]["title"], cases[at].second) << cases[at].first.dump();
    }
}

TEST(KeySettingsTest, SettingsThatAreNotNumbersRegisterNothing) {
    PluginHarness harness(WithoutSimulator());
    const std::vector<json> payloads = {
        {{"settings", {{"layer", 2}, {"index", "3"}}}},  // a JSON number, not text
        {{"settings", {{"layer", "2"}}}},
        {{"settings", {{"layer", ""}, {"index", "1"}}}},
        {{"settings", {{"layer", "2"}, {"index", "x1"}}}},
        {{"settings", {{"layer", "2"}, {"index", "2147483648"}}}},
        {{"settings", {{"layer", "-2147483649"}, {"index", "0"}}}},
        {{"settings", "layer 2"}},
        {{"settings", json::array({"2", "3"})}},
        json::object(),
    };
    const size_t mark = harness.Mark();
    for (size_t at = 0; at < payloads.size(); ++at) {
        harness.Send("didReceiveSettings", H::kShot, "bad-" + std::to_string(at), payloads[at]);
    }
    // Multishot: one index missing changes nothing, also for the layers given.
    harness.Send(
        "didReceiveSettings", H::kMultiShot, "bad-multi",
        H::ActionPayload(H::MultiShotSettings({1, 1, 1, 1}, "name", {"a", "b", "c", "d", "e"})));
    EXPECT_TRUE(harness.MessagesSince(mark).empty()) << json(harness.MessagesSince(mark));

    // Still unregistered: a willAppear inside a multi-action applies its settings at once
    // instead of asking the host.
    for (const std::string context : {"bad-0", "bad-multi"}) {
        const std::string action = context == "bad-multi" ? H::kMultiShot : H::kShot;
        const json settings = context == "bad-multi"
                                  ? H::MultiShotSettings({1, 1, 1, 1, 1}, "name", {"a"})
                                  : H::ShotSettings(2, 3);
        const size_t before = harness.Mark();
        harness.Send("willAppear", action, context, H::ActionPayload(settings, true));
        const std::vector<json> sent = harness.MessagesSince(before);
        ASSERT_FALSE(sent.empty()) << context;
        EXPECT_NE(sent[0].value("event", ""), "getSettings") << context;
    }
}

TEST(KeySettingsTest, WillAppearAppliesMultiActionSettingsOnlyForNewKeys) {
    PluginHarness harness(WithoutSimulator());
    const json settings = H::ShotSettings(1, 2);

    size_t mark = harness.Mark();
    harness.Send("willAppear", H::kShot, "in-multi", H::ActionPayload(settings, true));
    EXPECT_EQ(Describe(harness.MessagesSince(mark)),
              (std::vector<std::string>{"setImage:in-multi:unmappedLayer1",
                                        "setTitle:in-multi:Layer: 1\nIndex: 2"}));

    const json getSettings = {{"event", "getSettings"}, {"context", "in-multi"}};
    mark = harness.Mark();
    harness.Send("willAppear", H::kShot, "in-multi", H::ActionPayload(settings, true));
    EXPECT_EQ(harness.MessagesSince(mark), std::vector<json>{getSettings});

    // Not in a multi-action, or the flag not a JSON boolean: ask the host.
    json stringFlag = H::ActionPayload(settings);
    stringFlag["isInMultiAction"] = "true";
    for (const json& payload : {H::ActionPayload(settings, false), stringFlag, json::object()}) {
        mark = harness.Mark();
        harness.Send("willAppear", H::kShot, "fresh", payload);
        EXPECT_EQ(harness.MessagesSince(mark),
                  std::vector<json>({{{"event", "getSettings"}, {"context", "fresh"}}}))
            << payload.dump();
    }

    // A multishot key in a multi-action: applied at once (name mode writes its settings
    // back; no shot is catalogued, so every slot but the Clear Layer one reads -1).
    mark = harness.Mark();
    harness.Send("willAppear", H::kMultiShot, "multi",
                 H::ActionPayload(
                     H::MultiShotSettings({0, 1, 2, 3, 4}, "name",
                                          {"Wide", "", "Clear Layer 3", "Close", "Clear Layer"}),
                     true));
    EXPECT_EQ(harness.MessagesSince(mark),
              std::vector<json>({{{"event", "setSettings"},
                                  {"context", "multi"},
                                  {"payload",
                                   {{"mode", "name"},
                                    {"index1", "-1"},
                                    {"index2", "-1"},
                                    {"index3", "0"},
                                    {"index4", "-1"},
                                    {"index5", "-1"},
                                    {"name1", "Wide"},
                                    {"name2", ""},
                                    {"name3", "Clear Layer 3"},
                                    {"name4", "Close"},
                                    {"name5", "Clear Layer"}}}},
                                 // Its tally: plain, not linked.
                                 {{"event", "setImage"},
                                  {"context", "multi"},
                                  {"payload", {{"image", ""}, {"target", 0}}}}}));
    mark = harness.Mark();
    harness.Send("willAppear", H::kMultiShot, "multi", H::ActionPayload(settings, true));
    EXPECT_EQ(harness.MessagesSince(mark),
              std::vector<json>({{{"event", "getSettings"}, {"context", "multi"}}}));
}

TEST(KeySettingsTest, ToggleKeysShowTheirNeutralPictureUntilLinked) {
    PluginHarness harness(WithoutSimulator());
    // Without Vorlane their state is unknown: each key gets the empty picture, which shows
    // the action's own picture, once when it appears and not again.
    const std::vector<std::pair<std::pair<std::string, std::string>, std::vector<std::string>>>
        steps = {
            {{"willAppear", "r-a"}, {"setImage:r-a:"}},
            {{"willAppear", "b-a"}, {"setImage:b-a:"}},
            {{"willAppear", "l-a"}, {"setImage:l-a:"}},
            {{"willAppear", "r-b"}, {"setImage:r-b:"}},
            {{"willDisappear", "r-a"}, {}},
            {{"willDisappear", "r-unknown"}, {}},
            {{"willAppear", "b-0"}, {"setImage:b-0:"}},
            {{"willAppear", "r-a"}, {"setImage:r-a:"}},
            {{"didReceiveSettings", "r-b"}, {}},
            {{"willAppear", "r-b"}, {"setImage:r-b:"}},
        };
    for (const auto& [step, expected] : steps) {
        const auto& [event, context] = step;
        const std::string action = context[0] == 'r'   ? H::kRecord
                                   : context[0] == 'b' ? H::kBroadcast
                                                       : H::kAutoLive;
        const size_t mark = harness.Mark();
        harness.Send(event, action, context, H::ActionPayload());
        EXPECT_EQ(Describe(harness.MessagesSince(mark)), expected) << event << " " << context;
    }
}

TEST(KeySettingsTest, EventsWithoutAnEffectSendNothingAndCallNothing) {
    PluginHarness harness;  // with a simulator, to see that no bridge call is made
    harness.SendSettings(H::kShot, "shot", H::ShotSettings(1, 1));
    harness.SendSettings(H::kMultiShot, "multi", H::MultiShotSettings({1, 1, 1, 1, 1}));

    const size_t mark = harness.Mark();
    const json settings = H::ShotSettings(1, 1);
    for (const char* action :
         {H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive, "net.nimbrel.vorlane.Shot",
          "net.nimbrel.vorlane.shotx", "net.nimbrel.vorlane.sho", ""}) {
        harness.SendSettings(action, "other", settings);
        harness.Send("keyUp", action, "other");
        harness.Send("sendToPlugin", action, "other", {{"anything", 1}});
        harness.Send("propertyInspectorDidAppear", action, "other");
    }
    for (const char* action : {"net.nimbrel.vorlane.Record", "net.nimbrel.vorlane.shotx", ""}) {
        harness.Send("willAppear", action, "other", H::ActionPayload(settings, true));
    }
    harness.SendMessage(json{{"event", "deviceDidConnect"}, {"device", "D"}, {"deviceInfo", {}}});
    harness.SendMessage(json{{"event", "deviceDidDisconnect"}, {"device", "D"}});
    harness.Send("willDisappear", H::kShot, "shot");
    EXPECT_TRUE(harness.MessagesSince(mark).empty()) << json(harness.MessagesSince(mark));
    // Not linked to Vorlane: no press reaches it; each shows the host's alert on its key
    // and logs why.
    for (const char* action :
         {H::kShot, H::kMultiShot, H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive}) {
        const std::string context = action == std::string(H::kMultiShot) ? "multi" : "shot";
        const size_t pressed = harness.Mark();
        harness.Send("keyDown", action, context);
        harness.Send("keyUp", action, "shot");
        EXPECT_EQ(
            harness.MessagesSince(pressed),
            (std::vector<json>{
                {{"event", "showAlert"}, {"context", context}},
                {{"event", "logMessage"},
                 {"payload", {{"message", "Key press did nothing: Vorlane is not linked"}}}}}))
            << action;
    }
    EXPECT_TRUE(harness.Calls().empty()) << json(harness.Calls());

    // A go key that appears gets its plain picture (nothing to take while not linked), and
    // one that leaves gets nothing.
    const size_t goMark = harness.Mark();
    harness.Send("willAppear", H::kGo, "go");
    harness.Send("willDisappear", H::kGo, "go");
    EXPECT_EQ(harness.MessagesSince(goMark),
              std::vector<json>({{{"event", "setImage"},
                                  {"context", "go"},
                                  {"payload", {{"image", ""}, {"target", 0}}}}}));
    EXPECT_TRUE(harness.Calls().empty()) << json(harness.Calls());

    // The shot key that left the screen is still registered.
    const size_t before = harness.Mark();
    harness.Send("willAppear", H::kShot, "shot", H::ActionPayload(settings, true));
    EXPECT_EQ(harness.MessagesSince(before),
              std::vector<json>({{{"event", "getSettings"}, {"context", "shot"}}}));
}

TEST(KeySettingsTest, SettingsPageGetsAnEmptyListBeforeAnyCatalogue) {
    PluginHarness harness(WithoutSimulator());
    for (const char* action : {H::kShot, H::kMultiShot}) {
        const size_t mark = harness.Mark();
        harness.Send("propertyInspectorDidAppear", action, "page");
        const auto sent = harness.WaitEvent("sendToPropertyInspector", "page", mark);
        ASSERT_TRUE(sent);
        EXPECT_EQ(*sent, (json{{"event", "sendToPropertyInspector"},
                               {"action", action},
                               {"context", "page"},
                               {"payload", {{"names", json::array()}}}}));
    }
}

}  // namespace
