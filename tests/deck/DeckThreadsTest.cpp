// The deck's own threads at work together: the event thread serving the
// pages, the plugin and a settings page; the watcher thread looking at
// Vorlane and handing what it sees over; the reader and waiter threads of
// every program the deck runs (the plugin, restarted when killed, and a
// simulated Vorlane started and stopped from the page). Built with
// ThreadSanitizer (the tsan preset) the deck reports any data race on its
// standard error, which must stay empty; in the other builds the same run is
// shorter and checks that nothing hangs or crashes.

#include <gtest/gtest.h>
#include <signal.h>

#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

using nlohmann::json;

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 6;
#else
constexpr int kRounds = 3;
#endif
constexpr int kPressesPerRound = 20;

bool IsVorlane(const json& message, bool answering) {
    return message.value("type", "") == "vorlane" && message["vorlane"]["answering"] == answering;
}

TEST(DeckThreadsTest, PagesPluginRestartsAndVorlaneComingAndGoing) {
    TemporaryFolder folder;
    WriteFile(folder / "profile.json",
              R"({"keys": [{"column": 0, "row": 0, "action": "net.example.echo.key",
                            "context": "K1"}]})");
    DeckTuning tuning;
    tuning.socketPath = folder / "automation.sock";
    tuning.watchIntervalMs = 50;
    tuning.environment = {{"TSAN_OPTIONS", "halt_on_error=1:second_deadlock_stack=1"}};
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json", tuning);
    // What the deck wrote on its standard error: ThreadSanitizer's reports.
    const auto reports = [&] { return deck.Process().Stderr(); };
    std::unique_ptr<DeckPeer> connected;
    try {
        connected = std::make_unique<DeckPeer>(deck);
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << reports();
    }
    DeckPeer& page = *connected;
    int pluginPid = page.WaitForConnectedPlugin().value_or(0);
    ASSERT_GT(pluginPid, 0);

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::size_t seen = page.Count();
        page.Send({{"type", "startVorlane"}});
        ASSERT_TRUE(page.WaitForAfter(seen, [](const json& m) { return IsVorlane(m, true); }))
            << reports();

        DeckPeer inspector(deck, "/");
        inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", "K1"}});
        for (int press = 0; press < kPressesPerRound; ++press) {
            page.Send({{"type", "keyDown"}, {"column", 0}, {"row", 0}});
            page.Send({{"type", "keyUp"}, {"column", 0}, {"row", 0}});
            inspector.Send({{"event", "setSettings"},
                            {"context", "K1"},
                            {"payload", {{"round", round}, {"press", press}}}});
        }
        inspector.Send({{"event", "getSettings"}, {"context", "K1"}});
        ASSERT_TRUE(inspector.WaitFor([&](const json& message) {
            return message.value("event", "") == "didReceiveSettings" &&
                   message["payload"]["settings"] ==
                       json({{"round", round}, {"press", kPressesPerRound - 1}});
        })) << reports();

        // The plugin dies while Vorlane runs; the deck starts it again.
        seen = page.Count();
        ASSERT_EQ(kill(pluginPid, SIGKILL), 0);
        auto restarted = page.WaitForAfter(seen, [&](const json& m) {
            return m.value("type", "") == "plugin" && m["plugin"]["connected"] == true &&
                   m["plugin"]["pid"] != pluginPid;
        });
        ASSERT_TRUE(restarted) << reports();
        pluginPid = (*restarted)["plugin"]["pid"];

        seen = page.Count();
        page.Send({{"type", "stopVorlane"}});
        ASSERT_TRUE(page.WaitForAfter(seen, [](const json& m) { return IsVorlane(m, false); }))
            << reports();
        // Vorlane stops answering before its process has ended; only then
        // may the page start another.
        ASSERT_TRUE(page.WaitForAfter(seen, [](const json& m) {
            return m.value("type", "") == "log" &&
                   m["line"].value("text", "") == "The simulated Vorlane ended.";
        })) << reports();
    }
    EXPECT_EQ(deck.Stop(), 0);
    EXPECT_EQ(reports().find("ThreadSanitizer"), std::string::npos) << reports();
}

}  // namespace
