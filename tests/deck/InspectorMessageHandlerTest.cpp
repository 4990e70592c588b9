// A key's settings page as the deck serves it, without a socket: the plugin
// hears the page open and close, and what the page sends reaches the plugin,
// the deck pages or the log.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HostEvents.h"
#include "InProcessDeck.h"

namespace {

using nlohmann::json;

class InspectorMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both calls return an Outbox that is dropped here, so the messages from registering and
        // placing never mix with those a test examines. The context returned by placing is what
        // ties later calls to this key.
        deck.ConnectPlugin();
        context = deck.Place(4, 0, InProcessDeck::kEchoKey);
    }

    InProcessDeck deck;
    std::string context;
};

TEST_F(InspectorMessageHandlerTest, ThePluginHearsThePageOpenAndClose) {
    // The flag chooses which call is made, and the text is the event the plugin must hear from it.
    // The page is opened first and then closed, on the same deck.
    for (const auto& [opened, event] : {std::pair{true, "propertyInspectorDidAppear"},
                                        std::pair{false, "propertyInspectorDidDisappear"}}) {
        const Outbox outbox =
            opened ? deck.deck->InspectorOpened(context) : deck.deck->InspectorClosed(context);
        // The whole list is compared, so the plugin gets exactly one message, and that message has
        // no payload.
        EXPECT_EQ(ToPlugin(outbox), std::vector<json>({{{"event", event},
                                                        {"action", InProcessDeck::kEchoKey},
                                                        {"context", context},
                                                        {"device", host_events::kDeviceId}}}));
        // Together with the check above, this shows that neither the deck pages nor the settings
        // pages are told.
        EXPECT_EQ(outbox.size(), 1u);
    }
    // An unknown context produces no messages at all, not an event about a key that does not
    // exist.
    EXPECT_TRUE(deck.deck->InspectorOpened("NO-SUCH-KEY").empty());
    EXPECT_TRUE(deck.deck->InspectorClosed("NO-SUCH-KEY").empty());
}

TEST_F(InspectorMessageHandlerTest, SettingsFromThePageAreKeptMarkedAndSentToThePlugin) {
    // The numbers are given as text and must come back as text, since the comparisons below tell
    // "2" from 2.
    const json settings = {{"mode", "position"}, {"layer", "2"}, {"index", "3"}};
    // A page speaks for its own key, whatever context it names.
    const Outbox outbox = deck.FromInspector(
        context, {{"event", "setSettings"}, {"context", "ANOTHER"}, {"payload", settings}});
    const auto keys = ToPages(outbox, "key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["key"]["settings"], settings);
    // The mark tells the deck pages where the change came from.
    EXPECT_EQ(keys[0]["changedBy"], "settingsPage");
    ASSERT_EQ(ToPlugin(outbox).size(), 1u);
    EXPECT_EQ(ToPlugin(outbox)[0]["event"], "didReceiveSettings");
    // The context passed beside the message decides, so the plugin sees the fixture's key and not
    // "ANOTHER".
    EXPECT_EQ(ToPlugin(outbox)[0]["context"], context);
    EXPECT_EQ(ToPlugin(outbox)[0]["payload"]["settings"], settings);
    // This reads the profile back from disk, so the settings must already be written when the call
    // returns. The key placed in SetUp is the only one, hence index 0.
    EXPECT_EQ(deck.SavedProfile().keys.at(0).settings, settings);

    // The same settings again: the plugin hears them, the deck pages see no change.
    const Outbox again =
        deck.FromInspector(context, {{"event", "setSettings"}, {"payload", settings}});
    // An unchanged value sends no key message, yet the plugin still gets its event.
    EXPECT_TRUE(ToPages(again, "key").empty());
    EXPECT_EQ(PluginEvents(again), std::vector<std::string>({"didReceiveSettings"}));
}

TEST_F(InspectorMessageHandlerTest, EachMessageReachesItsPlace) {
    const json data = {{"command", "refresh"}};
    Outbox outbox = deck.FromInspector(context, {{"event", "sendToPlugin"}, {"payload", data}});
    // The page sent only the event and the payload. The deck adds the action, context and device
    // of the key, and passes the payload on unchanged.
    EXPECT_EQ(ToPlugin(outbox), std::vector<json>({{{"event", "sendToPlugin"},
                                                    {"action", InProcessDeck::kEchoKey},
                                                    {"context", context},
                                                    {"device", host_events::kDeviceId},
                                                    {"payload", data}}}));

    outbox = deck.FromInspector(context, {{"event", "getSettings"}});
    // The answer goes back to the settings pages of this key alone; the plugin is not involved.
    ASSERT_EQ(ToInspectors(outbox, context).size(), 1u);
    EXPECT_EQ(ToInspectors(outbox, context)[0]["event"], "didReceiveSettings");
    EXPECT_TRUE(ToPlugin(outbox).empty());

    outbox =
        deck.FromInspector(context, {{"event", "logMessage"}, {"payload", {{"message", "hi"}}}});
    ASSERT_EQ(ToPages(outbox, "log").size(), 1u);
    EXPECT_EQ(ToPages(outbox, "log")[0]["line"]["source"], "settings page");
    EXPECT_EQ(ToPages(outbox, "log")[0]["line"]["text"], "hi");

    // The payload is a string here, so it is refused with a log line and the plugin hears nothing.
    outbox = deck.FromInspector(context, {{"event", "setSettings"}, {"payload", "text"}});
    EXPECT_EQ(LogTexts(outbox),
              std::vector<std::string>(
                  {"Ignored settings from a settings page that are not an object."}));
    EXPECT_TRUE(ToPlugin(outbox).empty());
}

// These inputs leave the Outbox empty, without even a log line, unlike settings of the wrong type,
// which are logged.
TEST_F(InspectorMessageHandlerTest, WhatTheDeckDoesNotKnowIsDroppedWithoutAWord) {
    const struct {
        const char* what;
        std::string context;
        std::string text;
    } cases[] = {
        {"an event the deck does not know", context, R"({"event": "openUrl"})"},
        {"no event", context, R"({"payload": {}})"},
        {"an empty log line", context, R"({"event": "logMessage", "payload": {"message": ""}})"},
        {"not JSON", context, "{event"},
        {"not an object", context, R"(["setSettings"])"},
        {"a key that is gone", "NO-SUCH-KEY", R"({"event": "getSettings"})"},
    };
    for (const auto& test : cases) {
        // The deck is called directly because the fixture's helper takes parsed JSON and writes it
        // out again, which could never produce broken text such as "{event".
        EXPECT_TRUE(deck.deck->FromInspector(test.context, test.text).empty()) << test.what;
    }
}

}  // namespace
