// Settings and appearance of keys, through the real program: what is registered, which
// messages go out and in which order. No Vorlane is linked here.
#include <gtest/gtest.h>

#include <filesystem>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

// No bridge is simulated here, so titles come from the settings alone and, with no catalogue, a
// shot key settles on its unmapped picture.
PluginHarness::Options WithoutSimulator() {
    PluginHarness::Options options;
    options.simulator = false;
    return options;
}

/// The messages between `mark` and the barrier answer at `barrier` (exclusive).
std::vector<json> Between(PluginHarness& harness, size_t mark, size_t barrier) {
    std::vector<json> messages = harness.MessagesSince(mark);
    // Positions count messages from the start of the recording, so mark 5 and barrier 8 keep the
    // three messages 5, 6 and 7. The cut drops the barrier's own answer and whatever arrived
    // later. The subtraction is unsigned, so the mark has to be taken before the barrier.
    messages.resize(barrier - mark);
    return messages;
}

/// "event:context:detail" for compact sequence assertions; detail is the picture of a
/// setImage and the title of a setTitle.
std::vector<std::string> Describe(const std::vector<json>& messages) {
    std::vector<std::string> described;
    for (const json& message : messages) {
        // A missing event or context becomes empty text instead of an exception, so an unexpected
        // message still appears in the compared list and makes the mismatch readable.
        const std::string event = message.value("event", "");
        std::string text = event + ":" + message.value("context", "");
        if (event == "setImage") text += ":" + PluginHarness::Picture(message);
        // The list is const, and indexing a const json object requires the key to exist. A
        // setTitle without a payload therefore breaks this helper's precondition; only the title
        // inside it may be absent.
        if (event == "setTitle") text += ":" + message["payload"].value("title", "");
        described.push_back(text);
    }
    return described;
}

TEST(VorlanePluginSettingsTest, ShotSettingsSendImageTitleImageInThatOrder) {
    PluginHarness harness(WithoutSimulator());
    size_t mark = harness.Mark();
    // An empty mode titles the key by layer and index, so the name "x" must not show up in the
    // title.
    harness.SendSettings(H::kShot, "k1",
                         {{"mode", ""}, {"layer", "2"}, {"index", "3"}, {"name", "x"}});
    size_t barrier = harness.Barrier();
    // First picture: the new selection with the record's old flags (a new record counts as
    // mapped); second picture: the fresh flags (no catalogue, so not mapped).
    EXPECT_EQ(Describe(Between(harness, mark, barrier)),
              (std::vector<std::string>{"setImage:k1:layer2", "setTitle:k1:Layer: 2\nIndex: 3",
                                        "setImage:k1:unmappedLayer2"}));

    // Settings received again start from the flags the key has now.
    mark = harness.Mark();
    // Index 0 is titled "Clear". The first picture is already unmapped although the layer changed
    // from 2 to 4: the flag belongs to the key's record, not to the layer, and was left by the
    // previous settings.
    harness.SendSettings(H::kShot, "k1", H::ShotSettings(4, 0));
    barrier = harness.Barrier();
    EXPECT_EQ(Describe(Between(harness, mark, barrier)),
              (std::vector<std::string>{"setImage:k1:unmappedLayer4", "setTitle:k1:Layer: 4\nClear",
                                        "setImage:k1:unmappedLayer4"}));

    // The exact shape of the three messages.
    const std::vector<json> sent = Between(harness, mark, barrier);
    // A fatal check, because the lines below index into the list and would read past its end if a
    // message were missing.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (json{{"event", "setTitle"},
                             {"context", "k1"},
                             {"payload", {{"target", 0}, {"title", "Layer: 4\nClear"}}}}));
    EXPECT_EQ(sent[0]["payload"]["target"], 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the result is 0 for a match and npos otherwise.
    EXPECT_EQ(sent[0]["payload"]["image"].get<std::string>().rfind("data:image/png;base64,", 0),
              0u);
}

// Each row is sent as the settings of a new key, and the title that comes back is compared. Name
// mode needs the exact text "name": "Name" falls back to layer and index, and an empty name gives
// "None".
TEST(VorlanePluginSettingsTest, TitleTableThroughTheProgram) {
    PluginHarness harness(WithoutSimulator());
    // Numbers are narrowed to a signed byte: 255 becomes -1, 258 becomes 2 and -129 becomes 127.
    // Leading spaces, a plus sign and trailing letters are tolerated, so " 3a" reads as 3. Names
    // break after 7 bytes: "Seven77" fits on one line, "Eight888" spills one character. In the
    // 20-character name the second line keeps 5 bytes before the dots. In "Opening tit€le" those 5
    // bytes would end inside the euro sign, so only " tit" stays.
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
        {H::ShotSettings(3, 1, "name", "Eight888"), "Eight88\n8"},
        {H::ShotSettings(3, 1, "name", "A twenty char name!!"), "A twent\ny cha..."},
        {H::ShotSettings(3, 1, "name", "Clear Layer 4"), "Clear 4"},
        // A cut that would split "é" moves back a byte; the title still arrives.
        {H::ShotSettings(3, 1, "name", "Kamerxé1"), "Kamerx\né1"},
        {H::ShotSettings(3, 1, "name", "Opening tit€le"), "Opening\n tit..."},
        // Too short to name a layer: an ordinary name, and the event goes on.
        {H::ShotSettings(3, 1, "name", "Clear Layer"), "Clear L\nayer"},
    };
    for (size_t at = 0; at < cases.size(); ++at) {
        // A context of its own gives each row a fresh record, so no row inherits flags or a title
        // from the one before.
        const std::string context = "title-" + std::to_string(at);
        const size_t mark = harness.Mark();
        harness.SendSettings(H::kShot, context, cases[at].first);
        const auto title = harness.WaitEvent("setTitle", context, mark);
        // Stops before the empty result would be dereferenced, and prints the settings of the row
        // that got no title.
        ASSERT_TRUE(title) << cases[at].first.dump();
        EXPECT_EQ((*title)["payload"]["title"], cases[at].second) << cases[at].first.dump();
    }
}

TEST(VorlanePluginSettingsTest, SettingsThatAreNotNumbersRegisterNothing) {
    PluginHarness harness(WithoutSimulator());
    // Both fields must be present as text that begins with a number. The two long values lie one
    // step outside the 32-bit int range and are refused, unlike 258 in the title table, which
    // parses and is then narrowed.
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
        // The payload goes out as written, which allows shapes such as settings that are a string,
        // an array or absent altogether.
        harness.Send("didReceiveSettings", H::kShot, "bad-" + std::to_string(at), payloads[at]);
    }
    // Multishot: one index missing changes nothing, also for the layers given.
    harness.Send("didReceiveSettings", H::kMultiShot, "bad-multi",
                 TestHost::ActionPayload(
                     H::MultiShotSettings({1, 1, 1, 1}, "name", {"a", "b", "c", "d", "e"})));
    const size_t barrier = harness.Barrier();
    EXPECT_TRUE(Between(harness, mark, barrier).empty()) << json(harness.MessagesSince(mark));

    // Still unregistered: a willAppear inside a multi-action applies its settings at once
    // instead of asking the host.
    for (const std::string context : {"bad-0", "bad-multi"}) {
        const std::string action = context == "bad-multi" ? H::kMultiShot : H::kShot;
        const json settings = context == "bad-multi"
                                  ? H::MultiShotSettings({1, 1, 1, 1, 1}, "name", {"a"})
                                  : H::ShotSettings(2, 3);
        // This time the settings are complete, with five indexes for the multishot key, so a key
        // that is still new has something valid to apply.
        const size_t before = harness.Mark();
        harness.Send("willAppear", action, context, TestHost::ActionPayload(settings, true));
        const size_t after = harness.Barrier();
        const std::vector<json> sent = Between(harness, before, after);
        ASSERT_FALSE(sent.empty()) << context;
        // A registered key would answer with getSettings, as the next test shows. Any other first
        // message proves that the rejected settings left no record behind.
        EXPECT_NE(sent[0].value("event", ""), "getSettings") << context;
    }
}

// The first appearance inside a multi-action registers the key from the settings in the event.
// From then on the key is known, and the same event only makes the plugin ask the host for the
// stored settings.
TEST(VorlanePluginSettingsTest, WillAppearAppliesMultiActionSettingsOnlyForNewKeys) {
    PluginHarness harness(WithoutSimulator());
    const json settings = H::ShotSettings(1, 2);

    size_t mark = harness.Mark();
    harness.Send("willAppear", H::kShot, "in-multi", TestHost::ActionPayload(settings, true));
    size_t barrier = harness.Barrier();
    EXPECT_EQ(Describe(Between(harness, mark, barrier)),
              (std::vector<std::string>{"setImage:in-multi:layer1",
                                        "setTitle:in-multi:Layer: 1\nIndex: 2",
                                        "setImage:in-multi:unmappedLayer1"}));

    const json getSettings = {{"event", "getSettings"}, {"context", "in-multi"}};
    mark = harness.Mark();
    harness.Send("willAppear", H::kShot, "in-multi", TestHost::ActionPayload(settings, true));
    barrier = harness.Barrier();
    EXPECT_EQ(Between(harness, mark, barrier), std::vector<json>{getSettings});

    // Not in a multi-action, or the flag not a JSON boolean: ask the host.
    json stringFlag = TestHost::ActionPayload(settings);
    // The text "true" replaces the boolean, so this payload must be treated like one outside a
    // multi-action.
    stringFlag["isInMultiAction"] = "true";
    for (const json& payload :
         {TestHost::ActionPayload(settings, false), stringFlag, json::object()}) {
        mark = harness.Mark();
        harness.Send("willAppear", H::kShot, "fresh", payload);
        barrier = harness.Barrier();
        EXPECT_EQ(Between(harness, mark, barrier),
                  std::vector<json>({{{"event", "getSettings"}, {"context", "fresh"}}}))
            << payload.dump();
    }

    // A multishot key in a multi-action: applied at once (name mode writes its settings
    // back; no shot is catalogued, so every slot but the Clear Layer one reads -1).
    mark = harness.Mark();
    // Name mode ignores the indexes sent, here 0 to 4, and works them out from the names. "Clear
    // Layer 3" gives 0, while "Clear Layer" has no number, counts as an ordinary unknown name and
    // gives -1. The key itself gets neither picture nor title.
    harness.Send("willAppear", H::kMultiShot, "multi",
                 TestHost::ActionPayload(
                     H::MultiShotSettings({0, 1, 2, 3, 4}, "name",
                                          {"Wide", "", "Clear Layer 3", "Close", "Clear Layer"}),
                     true));
    barrier = harness.Barrier();
    EXPECT_EQ(Between(harness, mark, barrier), std::vector<json>({{{"event", "setSettings"},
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
                                                                     {"name5", "Clear Layer"}}}}}));
    mark = harness.Mark();
    // These are shot settings, not multishot ones, but that does not matter: the key is already
    // registered, so the plugin asks the host instead of applying what the event carries.
    harness.Send("willAppear", H::kMultiShot, "multi", TestHost::ActionPayload(settings, true));
    barrier = harness.Barrier();
    EXPECT_EQ(Between(harness, mark, barrier),
              std::vector<json>({{{"event", "getSettings"}, {"context", "multi"}}}));
}

// The steps build on each other, so their order matters. Each toggle that appears repaints all
// toggles on screen: broadcast first, then record, then auto live, and by context within one
// action, which is why "b-0" comes before "b-a".
TEST(VorlanePluginSettingsTest, ToggleKeysOnScreenAreRepaintedTogether) {
    PluginHarness harness(WithoutSimulator());
    const std::vector<std::pair<std::pair<std::string, std::string>, std::vector<std::string>>>
        steps = {
            {{"willAppear", "r-a"}, {"setImage:r-a:recordImageOFF"}},
            {{"willAppear", "b-a"},
             {"setImage:b-a:broadcastImageOFF", "setImage:r-a:recordImageOFF"}},
            {{"willAppear", "l-a"},
             {"setImage:b-a:broadcastImageOFF", "setImage:r-a:recordImageOFF",
              "setImage:l-a:autoLiveImageOFF"}},
            {{"willAppear", "r-b"},
             {"setImage:b-a:broadcastImageOFF", "setImage:r-a:recordImageOFF",
              "setImage:r-b:recordImageOFF", "setImage:l-a:autoLiveImageOFF"}},
            {{"willDisappear", "r-a"}, {}},
            {{"willDisappear", "r-unknown"}, {}},
            {{"willAppear", "b-0"},
             {"setImage:b-0:broadcastImageOFF", "setImage:b-a:broadcastImageOFF",
              "setImage:r-b:recordImageOFF", "setImage:l-a:autoLiveImageOFF"}},
        };
    for (const auto& [step, expected] : steps) {
        const auto& [event, context] = step;
        // The first letter of the context selects the action: r for record, b for broadcast,
        // anything else for auto live. A new step has to follow this naming.
        const std::string action = context[0] == 'r'   ? H::kRecord
                                   : context[0] == 'b' ? H::kBroadcast
                                                       : H::kAutoLive;
        const size_t mark = harness.Mark();
        harness.Send(event, action, context, TestHost::ActionPayload());
        const size_t barrier = harness.Barrier();
        // Leaving the screen sends nothing, even for a context that never appeared. That "r-a" was
        // really removed shows only in the last step, where it is no longer repainted.
        EXPECT_EQ(Describe(Between(harness, mark, barrier)), expected) << event << " " << context;
    }
}

TEST(VorlanePluginSettingsTest, EventsWithoutAnEffectSendNothingAndCallNothing) {
    PluginHarness harness;  // with a simulator, to see that no bridge call is made
    harness.SendSettings(H::kShot, "shot", H::ShotSettings(1, 1));
    harness.SendSettings(H::kMultiShot, "multi", H::MultiShotSettings({1, 1, 1, 1, 1}));
    // Registering the two keys sends messages of its own. Waiting here puts them before the mark,
    // so the emptiness check below does not count them.
    harness.Barrier();

    const size_t mark = harness.Mark();
    const json settings = H::ShotSettings(1, 1);
    // Action names must match exactly: another case, one letter more, one letter less and an empty
    // name are all ignored, just like settings for actions that take none.
    for (const char* action :
         {H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive, "net.nimbrel.vorlane.Shot",
          "net.nimbrel.vorlane.shotx", "net.nimbrel.vorlane.sho", ""}) {
        harness.SendSettings(action, "other", settings);
        harness.Send("keyUp", action, "other");
        harness.Send("sendToPlugin", action, "other", {{"anything", 1}});
        harness.Send("propertyInspectorDidAppear", action, "other");
    }
    // The real toggle actions are left out of this list because their willAppear does send
    // pictures.
    for (const char* action :
         {H::kGo, "net.nimbrel.vorlane.Record", "net.nimbrel.vorlane.shotx", ""}) {
        harness.Send("willAppear", action, "other", TestHost::ActionPayload(settings, true));
    }
    // Connecting a device repaints the keys placed on it. No key was placed on "D", so nothing may
    // be sent.
    harness.Host().SendText(
        json{{"event", "deviceDidConnect"}, {"device", "D"}, {"deviceInfo", {}}});
    harness.Host().SendText(json{{"event", "deviceDidDisconnect"}, {"device", "D"}});
    harness.Send("willAppear", H::kGo, "go");
    harness.Send("willDisappear", H::kShot, "shot");
    harness.Send("willDisappear", H::kGo, "go");
    // Not linked to Vorlane: every press is ignored.
    for (const char* action :
         {H::kShot, H::kMultiShot, H::kGo, H::kBroadcast, H::kRecord, H::kAutoLive}) {
        // One side is turned into a std::string so that text is compared, not pointers. The
        // multishot press uses its own registered context; the other actions share "shot".
        harness.Send("keyDown", action, action == std::string(H::kMultiShot) ? "multi" : "shot");
        harness.Send("keyUp", action, "shot");
    }
    const size_t barrier = harness.Barrier();
    EXPECT_TRUE(Between(harness, mark, barrier).empty()) << json(harness.MessagesSince(mark));
    // Unlike the message check, this covers the whole run since the harness started, including the
    // registration of the two keys.
    EXPECT_TRUE(harness.Calls().empty()) << json(harness.Calls());

    // The shot key that left the screen is still registered.
    const size_t before = harness.Mark();
    // A key without a record would apply these multi-action settings at once and send a picture,
    // so getSettings alone shows that the record survived willDisappear.
    harness.Send("willAppear", H::kShot, "shot", TestHost::ActionPayload(settings, true));
    const size_t after = harness.Barrier();
    EXPECT_EQ(Between(harness, before, after),
              std::vector<json>({{{"event", "getSettings"}, {"context", "shot"}}}));
}

TEST(VorlanePluginSettingsTest, SettingsPageGetsAnEmptyListBeforeAnyCatalogue) {
    PluginHarness harness(WithoutSimulator());
    for (const char* action : {H::kShot, H::kMultiShot}) {
        const size_t mark = harness.Mark();
        // The context "page" was never registered. The list is sent all the same, with the action
        // and context of the request echoed back.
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

namespace {

TEST(VorlanePluginImagesTest, WithoutAnImagesFolderEveryPictureIsEmpty) {
    // Declared first and so destroyed last: the plugin and the host are gone before the folder
    // object that owns the directory they worked in.
    ImageFolder folder;  // only used for its temporary directory
    const std::string empty = folder.Path() + "/empty";
    std::filesystem::create_directory(empty);
    TestHost host;
    PluginProcess::Options options;
    // The process is started directly, without the harness, so that it runs in a directory that
    // holds no images folder.
    options.workingDirectory = empty;
    PluginProcess plugin(host, options);
    const size_t mark = host.MessageCount();
    host.SendEvent("didReceiveSettings", H::kShot, "k",
                   TestHost::ActionPayload(H::ShotSettings(1, 1)));
    // Sent after the shot settings so that its picture can act as the end marker: once it has
    // arrived, the shot key's pictures are expected to be in the recording already.
    host.SendEvent("willAppear", H::kRecord, "r", TestHost::ActionPayload());
    const auto record = host.WaitForEvent("setImage", "r", TestHost::kDefaultTimeout, mark);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["payload"]["image"], "");
    const std::vector<json> messages = host.Messages();
    size_t shotImages = 0;
    for (size_t at = mark; at < messages.size(); ++at) {
        if (messages[at].value("event", "") != "setImage") continue;
        EXPECT_EQ(messages[at]["payload"]["image"], "") << messages[at];
        // The comparison adds 1 for a picture of the shot key and 0 for the record key's.
        shotImages += messages[at].value("context", "") == "k";
    }
    // Two pictures, as in the first test: one with the old flags and one with the fresh flags.
    // Without this count, the loop would also pass if the shot key had sent no picture at all.
    EXPECT_EQ(shotImages, 2u);
}

}  // namespace
