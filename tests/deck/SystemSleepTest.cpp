// The computer's sleep as the deck plays it: every key blank and forgotten, the
// plugin's messages held, then shown, handled in order and followed by
// "systemDidWakeUp".

#include <gtest/gtest.h>

#include "InProcessDeck.h"
#include "SystemSleep.h"

namespace {

using nlohmann::json;

class SystemSleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        deck.ConnectPlugin();
        first = deck.Place(0, 0, InProcessDeck::kEchoKey);
        second = deck.Place(1, 0, InProcessDeck::kPlainKey);
        for (const std::string& context : {first, second}) {
            deck.FromPlugin(
                {{"event", "setTitle"}, {"context", context}, {"payload", {{"title", "T"}}}});
            deck.FromPlugin({{"event", "setImage"},
                             {"context", context},
                             {"payload", {{"image", "data:image/png;base64,iVBO"}}}});
        }
    }

    InProcessDeck deck;
    std::string first;
    std::string second;
};

TEST_F(SystemSleepTest, SleepBlanksEveryKeyAndWakeTellsThePluginLast) {
    const Outbox sleep = deck.FromPage({{"type", "sleepAndWake"}});
    EXPECT_EQ(deck.wakesAsked, 1);
    // Every key forgets what the plugin sent it; the page is told it sleeps.
    const auto keys = ToPages(sleep, "key");
    ASSERT_EQ(keys.size(), 2u);
    for (const json& key : keys) {
        EXPECT_EQ(key["key"]["image"], "");
        EXPECT_EQ(key["key"]["title"], "");
    }
    EXPECT_EQ(ToPages(sleep, "sleep"), std::vector<json>({{{"type", "sleep"}, {"asleep", true}}}));
    EXPECT_TRUE(ToPlugin(sleep).empty());
    EXPECT_EQ(deck.deck->PageSnapshot()["asleep"], true);

    // A second request while asleep changes nothing and asks for no second wake.
    EXPECT_TRUE(deck.FromPage({{"type", "sleepAndWake"}}).empty());
    EXPECT_EQ(deck.wakesAsked, 1);

    // The plugin's messages wait.
    EXPECT_TRUE(
        deck.FromPlugin(
                {{"event", "setTitle"}, {"context", first}, {"payload", {{"title", "one"}}}})
            .empty());
    EXPECT_TRUE(
        deck.FromPlugin(
                {{"event", "setTitle"}, {"context", first}, {"payload", {{"title", "two"}}}})
            .empty());

    const Outbox wake = deck.deck->Wake();
    EXPECT_EQ(ToPages(wake, "sleep"), std::vector<json>({{{"type", "sleep"}, {"asleep", false}}}));
    const auto titles = ToPages(wake, "key");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0]["key"]["title"], "one");
    EXPECT_EQ(titles[1]["key"]["title"], "two");
    EXPECT_EQ(PluginEvents(wake), std::vector<std::string>({"systemDidWakeUp"}));
    EXPECT_EQ(ToPlugin(wake).back(), json({{"event", "systemDidWakeUp"}}));
    EXPECT_EQ(LogTexts(wake), std::vector<std::string>({"Wake: 2 message(s) from the plugin "
                                                        "handled after the sleep; sent "
                                                        "systemDidWakeUp."}));
    EXPECT_EQ(deck.deck->PageSnapshot()["asleep"], false);

    // Awake: messages are handled at once, and a wake without a sleep does nothing.
    EXPECT_EQ(
        ToPages(deck.FromPlugin(
                    {{"event", "setTitle"}, {"context", first}, {"payload", {{"title", "3"}}}}),
                "key")
            .size(),
        1u);
    EXPECT_TRUE(deck.deck->Wake().empty());
}

TEST_F(SystemSleepTest, APluginFloodingASleepingDeckIsHeldOnlySoFar) {
    deck.FromPage({{"type", "sleepAndWake"}});
    for (std::size_t count = 0; count < SystemSleep::kMaximumHeld + 5; ++count) {
        deck.FromPlugin({{"event", "setTitle"}, {"context", first}, {"payload", {{"title", "x"}}}});
    }
    const Outbox wake = deck.deck->Wake();
    EXPECT_EQ(ToPages(wake, "key").size(), SystemSleep::kMaximumHeld);
    ASSERT_FALSE(LogTexts(wake).empty());
    EXPECT_NE(LogTexts(wake).back().find("1000 message(s) from the plugin handled after the sleep, "
                                         "5 more dropped"),
              std::string::npos);

    // Few messages, but large ones: what waits is bounded by its bytes too. Each title is
    // 3 MiB, so five fit and the sixth and seventh are dropped; a small one still fits.
    deck.FromPage({{"type", "sleepAndWake"}});
    const std::string large(3 * 1024 * 1024, 't');
    for (int count = 0; count < 7; ++count) {
        deck.FromPlugin(
            {{"event", "setTitle"}, {"context", first}, {"payload", {{"title", large}}}});
    }
    deck.FromPlugin({{"event", "setTitle"}, {"context", first}, {"payload", {{"title", "last"}}}});
    const Outbox woken = deck.deck->Wake();
    const auto keys = ToPages(woken, "key");
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys.back()["key"]["title"], "last");
    EXPECT_NE(LogTexts(woken).back().find("6 message(s) from the plugin handled after the sleep, "
                                          "2 more dropped (at most 1000 messages and 16 MiB wait)"),
              std::string::npos)
        << LogTexts(woken).back();
}

}  // namespace
