// What a deck page asks, as the deck carries it out without a socket:
// placing, replacing, moving, removing and pressing keys, putting back
// settings, and starting and stopping Vorlane. Every change of a key is
// saved and shown, and the plugin hears of keys as a host tells of them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "InProcessDeck.h"

namespace {

using nlohmann::json;

/// Each message to the plugin as "event context column,row".
std::vector<std::string> PluginKeyEvents(const Outbox& outbox) {
    // Events come out in outbox order, so callers can compare whole sequences. A willAppear for
    // key K at column 1, row 0 reads "willAppear K 1,0". Every message to the plugin must carry
    // payload.coordinates with whole numbers: the messages are const here, and operator[] on a
    // const json requires the member instead of adding it.
    std::vector<std::string> events;
    for (const auto& message : ToPlugin(outbox)) {
        const auto& coordinates = message["payload"]["coordinates"];
        events.push_back(message["event"].get<std::string>() + " " +
                         message["context"].get<std::string>() + " " +
                         std::to_string(coordinates["column"].get<int>()) + "," +
                         std::to_string(coordinates["row"].get<int>()));
    }
    return events;
}

// GoogleTest builds a new fixture for each test, so keys placed in one test are never seen by the
// next.
class PageRequestHandlerTest : public ::testing::Test {
protected:
    // The plugin is connected before any key is placed, because a deck without a connected plugin
    // has nobody to send key events to.
    void SetUp() override { deck.ConnectPlugin(); }

    // The harness around the deck. The deck itself is its member of the same name, reached as
    // deck.deck where a test asks HasKey or sends raw text that need not be JSON.
    InProcessDeck deck;
};

// Follows one request through its three effects: the key message to the pages, the willAppear to
// the plugin, and the profile read back afterwards. The outbox returned by FromPage holds what
// that one request caused, which is why exact counts can be checked.
TEST_F(PageRequestHandlerTest, PlacingAKeySavesItShowsItAndTellsThePlugin) {
    const json settings = {{"mode", "name"}, {"name", "Cam 1"}};
    const Outbox outbox = deck.FromPage({{"type", "place"},
                                         {"column", 3},
                                         {"row", 2},
                                         {"action", InProcessDeck::kEchoKey},
                                         {"settings", settings}});
    const auto keys = ToPages(outbox, "key");
    ASSERT_EQ(keys.size(), 1u);
    // The request names no context; the deck makes one up. The test therefore takes it from the
    // reply, pins only its length, and uses it below to find the same key in the saved profile.
    const std::string context = keys[0]["key"]["context"];
    EXPECT_EQ(context.size(), 32u);
    EXPECT_EQ(keys[0]["key"]["settings"], settings);
    EXPECT_EQ(keys[0]["key"]["known"], true);
    // Settings the page puts back reach the plugin with the key at once.
    ASSERT_EQ(ToPlugin(outbox).size(), 1u);
    EXPECT_EQ(ToPlugin(outbox)[0]["event"], "willAppear");
    EXPECT_EQ(ToPlugin(outbox)[0]["payload"]["settings"], settings);
    // The braces make a json object, since each inner pair starts with a string. Comparing the
    // whole object also rules out extra members.
    EXPECT_EQ(ToPlugin(outbox)[0]["payload"]["coordinates"], json({{"column", 3}, {"row", 2}}));

    const Profile saved = deck.SavedProfile();
    ASSERT_EQ(saved.keys.size(), 1u);
    // The saved context must be the one the page was given, as a deck loaded from a profile knows
    // its keys by the contexts written there.
    EXPECT_EQ(saved.keys[0].context, context);
    EXPECT_EQ(saved.keys[0].settings, settings);

    // Settings that are not an object are left out; the key is placed without.
    const Outbox plain = deck.FromPage({{"type", "place"},
                                        {"column", 0},
                                        {"row", 0},
                                        {"action", InProcessDeck::kPlainKey},
                                        {"settings", "x"}});
    ASSERT_EQ(ToPages(plain, "key").size(), 1u);
    // The key shows an empty object, neither null nor the rejected "x", so readers of settings can
    // count on an object.
    EXPECT_EQ(ToPages(plain, "key")[0]["key"]["settings"], json::object());
}

// The place is already taken on purpose. If the old key were removed before the new action is
// checked, a refused request would cost the user a key.
TEST_F(PageRequestHandlerTest, AnActionThePluginDoesNotOfferIsNotPlaced) {
    const std::string context = deck.Place(1, 1, InProcessDeck::kEchoKey);
    const Outbox outbox =
        deck.FromPage({{"type", "place"}, {"column", 1}, {"row", 1}, {"action", "net.example.x"}});
    EXPECT_EQ(LogTexts(outbox),
              std::vector<std::string>({"The plugin offers no action \"net.example.x\"."}));
    // The log line is the whole reply: no key message to the pages, and no willDisappear for the
    // key that stays.
    EXPECT_EQ(outbox.size(), 1u);
    EXPECT_TRUE(deck.deck->HasKey(context));
}

// The steps share one deck and build on each other. After the swap first is at 1,0 and second at
// 0,0; first then goes to 4,2, second is replaced by a new key, and first is removed. Changing one
// step shifts the coordinates expected in those after it.
TEST_F(PageRequestHandlerTest, ReplacingMovingAndRemovingKeysTellThePluginInOrder) {
    const std::string first = deck.Place(0, 0, InProcessDeck::kEchoKey);
    const std::string second = deck.Place(1, 0, InProcessDeck::kPlainKey);

    // Moving onto another key swaps the two: both go, then both come back.
    Outbox outbox =
        deck.FromPage({{"type", "move"}, {"column", 0}, {"row", 0}, {"toColumn", 1}, {"toRow", 0}});
    // A willDisappear carries the place the key leaves and a willAppear the one it comes to. Both
    // keys go before either comes back, so the plugin never sees two keys on one place.
    EXPECT_EQ(PluginKeyEvents(outbox), std::vector<std::string>({
                                           "willDisappear " + first + " 0,0",
                                           "willDisappear " + second + " 1,0",
                                           "willAppear " + second + " 0,0",
                                           "willAppear " + first + " 1,0",
                                       }));
    EXPECT_EQ(ToPages(outbox, "key").size(), 2u);

    // Moving onto an empty place leaves the old one empty on the page.
    outbox =
        deck.FromPage({{"type", "move"}, {"column", 1}, {"row", 0}, {"toColumn", 4}, {"toRow", 2}});
    EXPECT_EQ(PluginKeyEvents(outbox), std::vector<std::string>({
                                           "willDisappear " + first + " 1,0",
                                           "willAppear " + first + " 4,2",
                                       }));
    const auto shown = ToPages(outbox, "key");
    ASSERT_EQ(shown.size(), 2u);
    // An empty place is shown by exactly these four members, with context and action blank and no
    // settings. The whole object is compared, so a member added to that message has to be added
    // here.
    EXPECT_EQ(shown[0]["key"], json({{"column", 1}, {"row", 0}, {"context", ""}, {"action", ""}}));
    EXPECT_EQ(shown[1]["key"]["context"], first);

    // A move onto itself, or from an empty place, does nothing.
    EXPECT_TRUE(
        deck.FromPage({{"type", "move"}, {"column", 4}, {"row", 2}, {"toColumn", 4}, {"toRow", 2}})
            .empty());
    // Nothing was ever placed at 3,1, while 4,2 holds first. Moving "nothing" there must not clear
    // the target.
    EXPECT_TRUE(
        deck.FromPage({{"type", "move"}, {"column", 3}, {"row", 1}, {"toColumn", 4}, {"toRow", 2}})
            .empty());

    // Placing over a key replaces it: the old one goes first.
    outbox = deck.FromPage(
        {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", InProcessDeck::kEchoKey}});
    const auto events = PluginKeyEvents(outbox);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "willDisappear " + second + " 0,0");
    // The replacement has a new context that the test does not know, so only the start is
    // compared. With start position 0, rfind can match at the beginning only and gives 0 exactly
    // when the text begins with the prefix.
    EXPECT_EQ(events[1].rfind("willAppear ", 0), 0u);
    EXPECT_FALSE(deck.deck->HasKey(second));

    outbox = deck.FromPage({{"type", "remove"}, {"column", 4}, {"row", 2}});
    EXPECT_EQ(PluginKeyEvents(outbox),
              std::vector<std::string>({"willDisappear " + first + " 4,2"}));
    EXPECT_FALSE(deck.deck->HasKey(first));
    // Removing from a place that is already empty causes no message, so a request sent twice is
    // harmless.
    EXPECT_TRUE(deck.FromPage({{"type", "remove"}, {"column", 4}, {"row", 2}}).empty());

    const Profile saved = deck.SavedProfile();
    // Two keys were placed, one was replaced and one removed, which leaves only the replacement at
    // 0,0.
    ASSERT_EQ(saved.keys.size(), 1u);
    EXPECT_EQ(saved.keys[0].column, 0);
    EXPECT_EQ(saved.keys[0].row, 0);
}

TEST_F(PageRequestHandlerTest, KeysOfActionsThePluginDoesNotOfferStayUnannounced) {
    // Such a key cannot be placed by request, since the deck refuses unknown actions. It can only
    // come from a profile, so this test builds its own deck from profile text and leaves the
    // fixture's deck alone.
    InProcessDeck withUnknown(R"({"keys": [
        {"column": 0, "row": 0, "action": "net.example.gone", "context": "GONE"}]})");
    withUnknown.ConnectPlugin();
    // The order matters: the move takes the key from 0,0 to 2,0, and the remove looks for it
    // there.
    for (const json& request :
         {json{{"type", "keyDown"}, {"column", 0}, {"row", 0}},
          json{{"type", "move"}, {"column", 0}, {"row", 0}, {"toColumn", 2}, {"toRow", 0}},
          json{{"type", "remove"}, {"column", 2}, {"row", 0}}}) {
        // Only messages to the plugin are ruled out here; the pages may still hear of the move and
        // the removal.
        EXPECT_TRUE(ToPlugin(withUnknown.FromPage(request)).empty()) << request;
    }
    // Shows that the requests were really carried out and not just ignored: the key is gone
    // although the plugin was told nothing.
    EXPECT_FALSE(withUnknown.deck->HasKey("GONE"));
}

TEST_F(PageRequestHandlerTest, PressesReachAConnectedPluginOnly) {
    const std::string context = deck.Place(2, 2, InProcessDeck::kEchoKey);
    // The request type and the event the plugin hears have the same name, so one loop covers both
    // halves of a press.
    for (const char* type : {"keyDown", "keyUp"}) {
        const Outbox outbox = deck.FromPage({{"type", type}, {"column", 2}, {"row", 2}});
        EXPECT_EQ(PluginKeyEvents(outbox),
                  std::vector<std::string>({std::string(type) + " " + context + " 2,2"}));
    }
    EXPECT_TRUE(deck.FromPage({{"type", "keyDown"}, {"column", 3}, {"row", 2}}).empty());

    InProcessDeck unconnected;
    unconnected.Place(2, 2, InProcessDeck::kEchoKey);
    EXPECT_EQ(LogTexts(unconnected.FromPage({{"type", "keyDown"}, {"column", 2}, {"row", 2}})),
              std::vector<std::string>(
                  {"The plugin is not connected; the key press was not delivered."}));
    // The keyUp without a plugin is silent, so one press leaves one line in the log and not two.
    EXPECT_TRUE(unconnected.FromPage({{"type", "keyUp"}, {"column", 2}, {"row", 2}}).empty());
}

TEST_F(PageRequestHandlerTest, UndoPutsBackSettingsOfTheKeyItNames) {
    const json before = {{"mode", "position"}, {"layer", "1"}, {"index", "2"}};
    const std::string context = deck.Place(1, 2, InProcessDeck::kEchoKey, before);
    // Changes the settings first, so that there is something to undo. Without this step the key
    // would still have the old settings and the undo would answer with nothing, as the last check
    // shows.
    deck.FromInspector(context, {{"event", "setSettings"}, {"payload", {{"mode", "name"}}}});

    // The request names the place and also the context. The place may meanwhile hold another key,
    // and settings meant for one key must not land on another.
    auto undo = [&](const std::string& named, const json& settings) {
        return deck.FromPage({{"type", "settings"},
                              {"column", 1},
                              {"row", 2},
                              {"context", named},
                              {"settings", settings}});
    };
    EXPECT_TRUE(undo("ANOTHER-KEY", before).empty());
    EXPECT_TRUE(undo(context, "not an object").empty());
    EXPECT_TRUE(
        deck.FromPage({{"type", "settings"}, {"column", 1}, {"row", 2}, {"context", context}})
            .empty());

    const Outbox outbox = undo(context, before);
    const auto keys = ToPages(outbox, "key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["key"]["settings"], before);
    EXPECT_FALSE(keys[0].contains("changedBy"));
    // An exact list: the plugin hears of the new settings once, and the key neither disappears nor
    // appears again.
    EXPECT_EQ(PluginEvents(outbox), std::vector<std::string>({"didReceiveSettings"}));
    ASSERT_EQ(ToInspectors(outbox, context).size(), 1u);
    EXPECT_EQ(ToInspectors(outbox, context)[0]["payload"]["settings"], before);
    EXPECT_EQ(deck.SavedProfile().keys.at(0).settings, before);

    // Settings that are already there change nothing and tell no one.
    EXPECT_TRUE(undo(context, before).empty());
}

TEST_F(PageRequestHandlerTest, RequestsWithoutAPlaceOnTheDeckAreDropped) {
    deck.Place(0, 0, InProcessDeck::kEchoKey);
    // Columns run from 0 to 4 and rows from 0 to 2: 5 and 3 are the first values outside, while
    // 4,2 is used as a place above. Text, fractions and missing members are refused too, not
    // converted; 0.5 cut down to 0 would hit the key at 0,0. The row 99999999999 does not fit in
    // 32 bits and must not wrap round to a valid one.
    const json requests[] = {
        {{"type", "place"}, {"column", 5}, {"row", 0}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "place"}, {"column", 0}, {"row", 3}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "place"}, {"column", -1}, {"row", 0}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "place"}, {"column", "0"}, {"row", 0}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "place"}, {"column", 0.5}, {"row", 0}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "place"}, {"row", 0}, {"action", InProcessDeck::kEchoKey}},
        {{"type", "remove"}, {"column", 0}},
        {{"type", "keyDown"}, {"column", 0}, {"row", 99999999999}},
        {{"type", "move"}, {"column", 0}, {"row", 0}, {"toColumn", 5}, {"toRow", 0}},
        {{"type", "move"}, {"column", 0}, {"row", 0}, {"toColumn", 1}},
        {{"type", "explode"}, {"column", 0}, {"row", 0}},
        {{"column", 0}, {"row", 0}},
    };
    for (const auto& request : requests) {
        EXPECT_TRUE(deck.FromPage(request).empty()) << request;
    }
    // These go to the deck as raw text. The first does not parse; the other two are valid JSON but
    // not objects, so they have no members to read.
    for (const char* text : {"{type", "[]", "\"place\""}) {
        EXPECT_TRUE(deck.deck->FromPage(text).empty()) << text;
    }
    // The key placed at the start is still the only one, so neither a place nor a remove got
    // through.
    EXPECT_EQ(deck.SavedProfile().keys.size(), 1u);
}

TEST_F(PageRequestHandlerTest, StartAndStopOfVorlaneGoToTheDeckProgram) {
    EXPECT_TRUE(deck.FromPage({{"type", "startVorlane"}}).empty());
    EXPECT_EQ(deck.vorlaneStarts, 1);
    EXPECT_TRUE(deck.FromPage({{"type", "stopVorlane"}}).empty());
    EXPECT_EQ(deck.vorlaneStops, 1);
    // The stop must leave the count of starts alone, which catches the two requests being wired to
    // the same call.
    EXPECT_EQ(deck.vorlaneStarts, 1);
}

}  // namespace
