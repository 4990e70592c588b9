// The plugin's commands as the deck carries them out, without a socket: what
// each command changes on its key and whom it tells, and which commands are
// refused in the log or dropped without a word.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "InProcessDeck.h"

namespace {

using nlohmann::json;

// Every test starts with a connected plugin and one echo key at column 2, row 1, both counted from
// 0. Each call hands back an Outbox with what the deck sent in answer, so a test can check who was
// told and also that nobody else was.
class PluginCommandHandlerTest : public ::testing::Test {
protected:
    // The deck sends nothing to a plugin that is not connected, so the connection comes first;
    // without it getSettings would have no answer to check. The deck picks the key's context, so
    // it is kept here for the commands.
    void SetUp() override {
        deck.ConnectPlugin();
        context = deck.Place(2, 1, InProcessDeck::kEchoKey);
    }

    // Addresses the fixture's own key. A null payload stays in the message as JSON null, for
    // commands that need no data.
    json Command(const std::string& event, const json& payload) const {
        return {{"event", event}, {"context", context}, {"payload", payload}};
    }

    InProcessDeck deck;
    std::string context;
};

// The cases run in order on one key that is not reset between them, so each clearing case has
// something to clear: the title 3 wipes "Cam 1\nlive", the missing image wipes the data URL, and
// state 7 turns the 1 set just before into 0 instead of leaving it.
TEST_F(PluginCommandHandlerTest, CommandsChangeWhatTheKeyShows) {
    const struct {
        const char* what;
        json command;
        const char* member;
        json shown;
    } cases[] = {
        {"a title",
         {{"event", "setTitle"}, {"payload", {{"title", "Cam 1\nlive"}}}},
         "title",
         "Cam 1\nlive"},
        {"a title that is no text clears it",
         {{"event", "setTitle"}, {"payload", {{"title", 3}}}},
         "title",
         ""},
        {"an image data URL",
         {{"event", "setImage"}, {"payload", {{"image", "data:image/png;base64,iVBO"}}}},
         "image",
         "data:image/png;base64,iVBO"},
        {"no image: the action's own",
         {{"event", "setImage"}, {"payload", json::object()}},
         "image",
         ""},
        {"state 1", {{"event", "setState"}, {"payload", {{"state", 1}}}}, "state", 1},
        {"a state the key does not have is 0",
         {{"event", "setState"}, {"payload", {{"state", 7}}}},
         "state",
         0},
    };
    for (const auto& test : cases) {
        json command = test.command;
        command["context"] = context;
        const Outbox outbox = deck.FromPlugin(command);
        const auto keys = ToPages(outbox, "key");
        // Stops the test before keys[0] is read from an empty list.
        ASSERT_EQ(keys.size(), 1u) << test.what;
        EXPECT_EQ(keys[0]["key"][test.member], test.shown) << test.what;
        EXPECT_EQ(keys[0]["key"]["context"], context) << test.what;
        // changedBy names the page that made a change, such as "settingsPage"; a change by the
        // plugin carries none.
        EXPECT_FALSE(keys[0].contains("changedBy")) << test.what;
        EXPECT_TRUE(ToPlugin(outbox).empty()) << test.what;
        EXPECT_TRUE(LogTexts(outbox).empty()) << test.what;
    }
    // A state without an object to carry it changes nothing.
    EXPECT_TRUE(deck.FromPlugin(Command("setState", 1)).empty());
}

// The context was valid until the page removed the key, as when a command crosses with the
// removal. On a key that is there, showAlert writes a log line, so the empty outbox shows that the
// missing key is noticed before anything else is done.
TEST_F(PluginCommandHandlerTest, CommandsForAKeyThatIsGoneAreDroppedQuietly) {
    deck.FromPage({{"type", "remove"}, {"column", 2}, {"row", 1}});
    for (const char* event : {"setTitle", "setImage", "setState", "setSettings", "getSettings",
                              "sendToPropertyInspector", "showOk", "showAlert"}) {
        // One payload serves all the commands: it has a usable title, image and state and is
        // itself an object, so only the missing key can explain the silence.
        const json payload = {{"title", "x"}, {"image", ""}, {"state", 1}};
        EXPECT_TRUE(deck.FromPlugin(Command(event, payload)).empty()) << event;
    }
}

TEST_F(PluginCommandHandlerTest, RefusedCommandsAreNamedInTheLog) {
    std::string deep;
    // 65 opening brackets, one more than the 64 levels the log line names.
    for (int level = 0; level < 65; ++level) deep += "[";
    const struct {
        const char* what;
        std::string text;
        const char* logged;
    } cases[] = {
        {"not JSON", "{event", "not a JSON object at most 64 levels deep"},
        {"not an object", R"(["setTitle"])", "not a JSON object at most 64 levels deep"},
        {"nested too deep", deep, "not a JSON object at most 64 levels deep"},
        {"a command the deck does not offer", R"({"event": "openUrl", "payload": {}})",
         "Ignored the plugin's command \"openUrl\", which the deck does not offer."},
        {"no command at all", R"({"context": "x"})",
         "Ignored the plugin's command \"\", which the deck does not offer."},
        {"an image from elsewhere",
         Command("setImage", {{"image", "http://example.com/x.png"}}).dump(),
         "Ignored setImage with an image that is not a data URL."},
        {"settings that are no object", Command("setSettings", json::array({1, 2})).dump(),
         "Ignored setSettings whose settings are not an object."},
    };
    for (const auto& test : cases) {
        // The raw text goes to the deck itself, because the fixture's FromPlugin takes parsed JSON
        // and could not carry a text such as "{event".
        const Outbox outbox = deck.deck->FromPlugin(test.text);
        const auto logged = LogTexts(outbox);
        ASSERT_EQ(logged.size(), 1u) << test.what;
        // The expected text may be just a part of the line, so it is searched for and the whole
        // line is printed when it is not found.
        EXPECT_NE(logged[0].find(test.logged), std::string::npos) << test.what << ": " << logged[0];
        EXPECT_TRUE(ToPages(outbox, "key").empty()) << test.what;
    }
    // The array [1, 2] from the last case did not reach the file: the only key still has the empty
    // settings it was placed with.
    EXPECT_EQ(deck.SavedProfile().keys.at(0).settings, json::object());
}

// One setSettings has three effects, checked in turn: the deck's page sees the key change, the
// key's settings page gets didReceiveSettings, and the profile file is written. The plugin is not
// sent its own settings back; it has to ask with getSettings.
TEST_F(PluginCommandHandlerTest, SettingsFromThePluginAreKeptAndGoToTheSettingsPageOnly) {
    const json settings = {{"mode", "name"}, {"name", "Cam 2"}};
    Outbox outbox = deck.FromPlugin(Command("setSettings", settings));
    EXPECT_TRUE(ToPlugin(outbox).empty());
    ASSERT_EQ(ToPages(outbox, "key").size(), 1u);
    EXPECT_EQ(ToPages(outbox, "key")[0]["key"]["settings"], settings);
    const auto toPage = ToInspectors(outbox, context);
    ASSERT_EQ(toPage.size(), 1u);
    EXPECT_EQ(toPage[0]["event"], "didReceiveSettings");
    EXPECT_EQ(toPage[0]["payload"]["settings"], settings);
    EXPECT_EQ(deck.SavedProfile().keys.at(0).settings, settings);

    // The same settings again change nothing, but the page still hears them.
    outbox = deck.FromPlugin(Command("setSettings", settings));
    EXPECT_TRUE(ToPages(outbox, "key").empty());
    EXPECT_EQ(ToInspectors(outbox, context).size(), 1u);

    // Asked for, they go back to the plugin.
    outbox = deck.FromPlugin(Command("getSettings", nullptr));
    ASSERT_EQ(ToPlugin(outbox).size(), 1u);
    EXPECT_EQ(ToPlugin(outbox)[0]["event"], "didReceiveSettings");
    EXPECT_EQ(ToPlugin(outbox)[0]["context"], context);
    EXPECT_EQ(ToPlugin(outbox)[0]["payload"]["settings"], settings);
}

TEST_F(PluginCommandHandlerTest, MessagesFlashesAndLogLinesReachTheirPlaces) {
    const json data = {{"names", json::array({"Cam 1", "Cam 2"})}};
    Outbox outbox = deck.FromPlugin(Command("sendToPropertyInspector", data));
    // Whole messages are compared, so an extra member or a second message fails too. The action is
    // added by the deck; the plugin sent only the context and the data.
    EXPECT_EQ(ToInspectors(outbox, context),
              std::vector<json>({{{"event", "sendToPropertyInspector"},
                                  {"action", InProcessDeck::kEchoKey},
                                  {"context", context},
                                  {"payload", data}}}));

    for (const auto& [event, kind] : {std::pair{"showOk", "ok"}, std::pair{"showAlert", "alert"}}) {
        outbox = deck.FromPlugin(Command(event, nullptr));
        EXPECT_EQ(ToPages(outbox, "flash"),
                  std::vector<json>({{{"type", "flash"}, {"context", context}, {"kind", kind}}}))
            << event;
    }
    // An alert is logged with the key that showed it; an ok is not.
    EXPECT_EQ(LogTexts(deck.FromPlugin(Command("showOk", nullptr))), std::vector<std::string>{});
    // The log counts from 1 and the messages from 0: the key placed at column 2, row 1 is named as
    // row 2, column 3.
    EXPECT_EQ(
        LogTexts(deck.FromPlugin(Command("showAlert", nullptr))),
        std::vector<std::string>{"The plugin showed an alert on the key at row 2, column 3 (" +
                                 std::string(InProcessDeck::kEchoKey) + ")."});

    // Log lines need no key.
    outbox = deck.FromPlugin({{"event", "logMessage"}, {"payload", {{"message", "hello"}}}});
    ASSERT_EQ(ToPages(outbox, "log").size(), 1u);
    EXPECT_EQ(ToPages(outbox, "log")[0]["line"]["source"], "plugin");
    EXPECT_EQ(ToPages(outbox, "log")[0]["line"]["text"], "hello");
    // An empty message makes no line at all, and unlike a refused command it is not named in the
    // log.
    EXPECT_TRUE(deck.FromPlugin({{"event", "logMessage"}, {"payload", {{"message", ""}}}}).empty());
}

}  // namespace

namespace {

// Has a dial and a key on the same deck, so that the dial commands can be sent to the control they
// are meant for and to one that has no strip.
class DialCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        deck.ConnectPlugin();
        deck.FromPage({{"type", "device"}, {"device", "dials"}});
        const Outbox outbox = deck.FromPage(
            {{"type", "placeDial"}, {"column", 0}, {"action", "net.example.echo.dial"}});
        // The context is the deck's choice and is read from its answer. If no dial was shown,
        // at(0) throws and the test fails here, not later with an empty context.
        dial = ToPages(outbox, "dial").at(0)["dial"]["context"];
        key = deck.Place(0, 0, InProcessDeck::kEchoKey);
    }

    // An empty `to` means the fixture's dial; the test for keys passes the key's context instead.
    // The command is followed by a frame, so the outbox is read after both.
    Outbox Send(const std::string& event, const json& payload, const std::string& to = "") {
        return deck.FromPluginThenFrame(
            {{"event", event}, {"context", to.empty() ? dial : to}, {"payload", payload}});
    }

    InProcessDeck deck;
    std::string dial;
    std::string key;
};

TEST_F(DialCommandsTest, FeedbackIsMergedAndCheckedAgainstTheLayout) {
    Outbox outbox = Send("setFeedback", {{"title", "Layer 2"}, {"level", {{"value", 4}}}});
    EXPECT_TRUE(LogTexts(outbox).empty());
    json shown = ToPages(outbox, "dial").at(0)["dial"]["feedback"];
    // A bare value is short for an object: the title "Layer 2" is kept as {"value": "Layer 2"}, in
    // the same form as the level.
    EXPECT_EQ(shown, json({{"title", {{"value", "Layer 2"}}}, {"level", {{"value", 4}}}}));

    // Only what changed is sent; the rest stays. Unknown keys are named in the log.
    outbox = Send("setFeedback", {{"level", {{"bar_fill_c", "#ff0000"}}}, {"nmae", "Wide"}});
    // The misspelled "nmae" is named but does not spoil the command: the level sent beside it is
    // still merged. The dial sits at column 0, which the log counts as column 1.
    EXPECT_EQ(
        LogTexts(outbox),
        std::vector<std::string>{"setFeedback names \"nmae\", which the layout "
                                 "\"layouts/strip.json\" of the dial in column 1 does not have."});
    shown = ToPages(outbox, "dial").at(0)["dial"]["feedback"];
    EXPECT_EQ(shown["title"], json({{"value", "Layer 2"}}));
    // The merge goes down into each item: bar_fill_c joins the value 4 from the first command
    // instead of replacing it.
    EXPECT_EQ(shown["level"], json({{"value", 4}, {"bar_fill_c", "#ff0000"}}));
}

TEST_F(DialCommandsTest, ABuiltInLayoutReplacesTheFileAndStartsBlank) {
    // Gives the dial some feedback first, so that the empty feedback after the change of layout
    // proves it was dropped.
    Send("setFeedback", {{"title", "Old"}});
    Outbox outbox = Send("setFeedbackLayout", {{"layout", "$B1"}});
    json view = ToPages(outbox, "dial").at(0)["dial"];
    EXPECT_EQ(view["layoutName"], "$B1");
    EXPECT_EQ(view["feedback"], json::object());
    std::vector<std::string> keys;
    for (const json& item : view["layout"]["items"]) keys.push_back(item["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"title", "icon", "value", "indicator"}));
    // "level" was the file's; the built-in layout has no such item.
    outbox = Send("setFeedback", {{"value", "42"}, {"level", 3}});
    // The one line is for "level"; "value" is an item of $B1 and passes.
    EXPECT_EQ(LogTexts(outbox).size(), 1u);

    // Layouts outside the plugin folder, missing or unknown are refused and change nothing.
    for (const std::string layout : {"../../etc/passwd.json", "/etc/x.json", "layouts/missing.json",
                                     "$Z9", "manifest", "layouts/../manifest.json"}) {
        // The last path, layouts/../manifest.json, leads back into the plugin folder and is
        // refused all the same.
        outbox = Send("setFeedbackLayout", {{"layout", layout}});
        EXPECT_TRUE(ToPages(outbox, "dial").empty()) << layout;
        ASSERT_EQ(LogTexts(outbox).size(), 1u) << layout;
        EXPECT_EQ(LogTexts(outbox)[0].rfind("Ignored setFeedbackLayout: ", 0), 0u) << layout;
    }
}

TEST_F(DialCommandsTest, TriggerDescriptionsAndCommandsForAKey) {
    Outbox outbox = Send("setTriggerDescription", {{"rotate", "Browse"}, {"touch", 3}});
    // Only rotate changes. Push was not sent and touch was no text, so both keep the descriptions
    // the dial already had.
    EXPECT_EQ(ToPages(outbox, "dial").at(0)["dial"]["triggerDescription"],
              json({{"rotate", "Browse"}, {"push", "Pushes"}, {"touch", "Taps"}}));
    for (const char* event : {"setFeedback", "setFeedbackLayout", "setTriggerDescription"}) {
        // The layout is one a dial would accept, so the refusal is due to the key alone. The key
        // exists, so the command is named in the log and not dropped quietly as for a key that is
        // gone.
        outbox = Send(event, {{"layout", "$B1"}}, key);
        EXPECT_EQ(LogTexts(outbox),
                  std::vector<std::string>{std::string("Ignored ") + event +
                                           " for a key: only dials have a strip."});
    }
}

}  // namespace
