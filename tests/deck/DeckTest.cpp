// The Deck as a whole, without a socket: what a plugin hears when it
// registers, what a page gets when it opens, and how the plugin's comings
// and goings show on the page.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HostEvents.h"
#include "InProcessDeck.h"

namespace {

using nlohmann::json;

// The keys stand out of grid order, K1 in row 2 ahead of K3 in row 0, so a list sorted by place
// differs from one in file order. K2 names an action the plugin does not offer, and only K1 brings
// settings.
constexpr const char* kProfile = R"({"keys": [
    {"column": 4, "row": 2, "action": "net.example.echo.key", "context": "K1",
     "settings": {"mode": "name", "name": "Cam 1"}},
    {"column": 0, "row": 1, "action": "net.example.unknown", "context": "K2"},
    {"column": 1, "row": 0, "action": "net.example.echo.plain", "context": "K3"}]})";

/// Where each message of `outbox` goes and what it is, in order.
std::vector<std::string> Deliveries(const Outbox& outbox) {
    std::vector<std::string> deliveries;
    for (const auto& outgoing : outbox) {
        // There is no default case, so a destination missing from this list would add no entry and
        // shift the ones after it.
        switch (outgoing.to) {
            case Outgoing::To::Plugin:
                // A missing event or context reads as an empty string, so a message without a
                // context still ends in the separating space, as in "plugin deviceDidConnect ".
                deliveries.push_back("plugin " + outgoing.message.value("event", "") + " " +
                                     outgoing.message.value("context", ""));
                break;
            case Outgoing::To::Inspectors:
                // The context is taken from the envelope here, not from the message as for the
                // plugin.
                deliveries.push_back("inspectors " + outgoing.context);
                break;
            case Outgoing::To::Pages:
                deliveries.push_back("pages " + outgoing.message.value("type", ""));
                break;
        }
    }
    return deliveries;
}

TEST(DeckTest, ARegisteringPluginHearsOfTheDeviceItsKeysAndARunningVorlane) {
    InProcessDeck deck(kProfile);
    // This comes before the registration and its own outbox is dropped, so the
    // applicationDidLaunch expected below must come from what the deck remembers.
    deck.deck->VorlaneObserved({true, {{"shots", 3}}});
    deck.deck->PluginLaunching("INSTANCE-1", 4242);
    const Outbox outbox = deck.deck->PluginRegistered("INSTANCE-1");
    // Keys row by row; the key of an action the plugin does not offer is never announced.
    EXPECT_EQ(Deliveries(outbox), std::vector<std::string>({
                                      "pages log",
                                      "plugin deviceDidConnect ",
                                      "plugin willAppear K3",
                                      "plugin willAppear K1",
                                      "plugin applicationDidLaunch ",
                                      "pages plugin",
                                  }));
    EXPECT_EQ(LogTexts(outbox), std::vector<std::string>({"The plugin registered (pid 4242)."}));
    // at(0) throws when no such message went out, which fails the test instead of reading past the
    // end.
    const auto plugin = ToPages(outbox, "plugin").at(0)["plugin"];
    EXPECT_EQ(plugin["status"], "running");
    EXPECT_EQ(plugin["connected"], true);
    EXPECT_EQ(plugin["pid"], 4242);
    // The index counts plugin messages only: deviceDidConnect is 0, K3 is 1, K1 is 2 and
    // applicationDidLaunch is 3.
    EXPECT_EQ(ToPlugin(outbox)[2]["payload"]["settings"],
              json({{"mode", "name"}, {"name", "Cam 1"}}));
    EXPECT_EQ(ToPlugin(outbox)[3]["payload"], json({{"application", "Vorlane.exe"}}));

    // The same instance cannot register twice.
    EXPECT_FALSE(deck.deck->AcceptsPluginRegistration("INSTANCE-1"));
}

TEST(DeckTest, ThePageSeesThePluginComeAndGo) {
    InProcessDeck deck;
    deck.deck->PluginLaunching("INSTANCE-1", 4242);
    deck.deck->PluginRegistered("INSTANCE-1");
    // A newer instance took over; the late close of the old connection changes nothing.
    deck.deck->PluginLaunching("INSTANCE-2", 4343);
    // The process id changes with the launch itself, before INSTANCE-2 has registered.
    EXPECT_EQ(deck.deck->PluginProcessId(), 4343);
    deck.deck->PluginRegistered("INSTANCE-2");
    EXPECT_TRUE(deck.deck->PluginDisconnected("INSTANCE-1").empty());

    Outbox outbox = deck.deck->PluginDisconnected("INSTANCE-2");
    EXPECT_EQ(LogTexts(outbox), std::vector<std::string>({"The plugin's connection closed."}));
    // The size is asserted first because indexing an empty list on the next line would be
    // undefined.
    ASSERT_EQ(ToPages(outbox, "plugin").size(), 1u);
    EXPECT_EQ(ToPages(outbox, "plugin")[0]["plugin"]["connected"], false);
    // The first close already ended this connection, so hearing of it again sends nothing.
    EXPECT_TRUE(deck.deck->PluginDisconnected("INSTANCE-2").empty());

    // The exit code and the delay come back in the log line, and the page also gets the delay as a
    // number and a count of restarts.
    outbox = deck.deck->PluginExited(1, 300, true);
    EXPECT_EQ(LogTexts(outbox), std::vector<std::string>(
                                    {"The plugin exited with code 1; restarting it in 300 ms."}));
    const json plugin = ToPages(outbox, "plugin").at(0)["plugin"];
    EXPECT_EQ(plugin["status"], "restarting");
    EXPECT_EQ(plugin["restarts"], 1);
    EXPECT_EQ(plugin["restartDelayMs"], 300);
    // An exited process may not register, whatever identifier it had.
    EXPECT_FALSE(deck.deck->AcceptsPluginRegistration("INSTANCE-2"));
}

TEST(DeckTest, AnOpeningPageGetsEverythingItShows) {
    InProcessDeck deck(kProfile);
    deck.deck->SetPort(50123);
    deck.deck->Log("deck", "first line");
    // A look that finds Vorlane absent still counts as one: it writes the second log line, and the
    // snapshot says seen is true while answering is false.
    deck.deck->VorlaneObserved({false, nullptr});
    const json hello = deck.deck->PageSnapshot();

    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["deck"], json({{"columns", 5}, {"rows", 3}, {"device", "keypad"}}));
    EXPECT_EQ(hello["dials"], json::array());
    EXPECT_EQ(hello["port"], 50123);
    EXPECT_EQ(hello["profile"], deck.profilePath);
    EXPECT_EQ(hello["plugin"]["name"], "Echo");
    EXPECT_EQ(hello["plugin"]["uuid"], "echo");
    // No launch was announced in this test, so this is the status before any instance exists.
    EXPECT_EQ(hello["plugin"]["status"], "starting");
    // The snapshot is const, where [] on a missing index or key is undefined rather than adding a
    // null, so sizes are asserted before elements are read.
    ASSERT_EQ(hello["actions"].size(), 3u);
    EXPECT_EQ(hello["actions"][0]["uuid"], "net.example.echo.key");
    EXPECT_EQ(hello["actions"][0]["inspector"], "inspector.html");
    // An action without an inspector of its own carries an empty string, not a missing member.
    EXPECT_EQ(hello["actions"][1]["inspector"], "");

    // Fifteen places, row by row, empty ones included.
    const json& keys = hello["keys"];
    ASSERT_EQ(keys.size(), 15u);
    for (std::size_t position = 0; position < keys.size(); ++position) {
        // A place's index is row * 5 + column, so index 14 is column 4, row 2, and index 5 is
        // column 0, row 1.
        EXPECT_EQ(keys[position]["column"], position % 5) << position;
        EXPECT_EQ(keys[position]["row"], position / 5) << position;
    }
    EXPECT_EQ(keys[14]["context"], "K1");
    EXPECT_EQ(keys[14]["known"], true);
    EXPECT_EQ(keys[14]["actionInfo"]["payload"]["settings"]["name"], "Cam 1");
    EXPECT_EQ(keys[5]["context"], "K2");
    // A key with an unknown action keeps its place on the page, with the raw identifier standing
    // in for the name.
    EXPECT_EQ(keys[5]["known"], false);
    EXPECT_EQ(keys[5]["actionName"], "net.example.unknown");
    // Comparing the whole object also shows that an empty place has no further members, such as
    // known.
    EXPECT_EQ(keys[0], json({{"column", 0}, {"row", 0}, {"context", ""}, {"action", ""}}));

    ASSERT_EQ(hello["log"].size(), 2u);
    EXPECT_EQ(hello["log"][0]["text"], "first line");
    EXPECT_EQ(hello["log"][1]["text"], "Vorlane is not running.");
    EXPECT_EQ(hello["vorlane"], json({{"answering", false},
                                      {"state", nullptr},
                                      {"application", "Vorlane.exe"},
                                      {"seen", true}}));
    EXPECT_EQ(hello["inspector"]["registerEvent"], "registerPropertyInspector");
    EXPECT_EQ(hello["inspector"]["info"]["plugin"]["uuid"], "echo");
    EXPECT_EQ(deck.printed.size(), 2u);
}

}  // namespace
