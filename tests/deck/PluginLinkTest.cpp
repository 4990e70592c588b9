// The deck's side of the plugin program: which launch may register, that
// nothing is queued for a plugin that is not connected, how an exit reads,
// and that a flood is named once.

#include <gtest/gtest.h>

#include "HostEvents.h"
#include "InProcessDeck.h"
#include "PluginLink.h"

namespace {

// Tries the link alone, without a process or a socket: the tests themselves report launches,
// registrations, closes and exits, in whatever order a case needs, and read the outbox.
class PluginLinkTest : public ::testing::Test {
protected:
    PluginManifest manifest = EchoManifest();
    DeckLog log{nullptr};
    // Stays below manifest and log: members are initialized in the order they are declared, and
    // the link is built from both.
    PluginLink plugin{manifest, log};
};

TEST_F(PluginLinkTest, OnlyTheLatestLaunchMayRegisterAndOnlyOnce) {
    Outbox outbox;
    // Before the first launch no id is expected, and an empty one must not count as a match for
    // that.
    EXPECT_FALSE(plugin.AcceptsRegistration(""));
    EXPECT_FALSE(plugin.AcceptsRegistration("A"));
    plugin.Launching("A", 100);
    EXPECT_TRUE(plugin.AcceptsRegistration("A"));
    EXPECT_FALSE(plugin.AcceptsRegistration("B"));
    plugin.Registered(outbox, "A", DefaultDeviceModel());
    // Registering uses the id up, so a second connection cannot come in with it.
    EXPECT_FALSE(plugin.AcceptsRegistration("A"));

    // A new launch takes over although the first neither closed nor exited; from here only its id
    // counts.
    plugin.Launching("B", 200);
    EXPECT_EQ(plugin.ProcessId(), 200);
    EXPECT_FALSE(plugin.AcceptsRegistration("A"));
    EXPECT_TRUE(plugin.AcceptsRegistration("B"));
    // An exit before registration withdraws the id as well.
    plugin.Exited(outbox, 0, 0, false);
    EXPECT_FALSE(plugin.AcceptsRegistration("B"));
}

TEST_F(PluginLinkTest, NothingIsQueuedForAPluginThatIsNotConnected) {
    Outbox outbox;
    plugin.Send(outbox, {{"event", "keyDown"}});
    EXPECT_TRUE(outbox.empty());

    plugin.Launching("A", 100);
    plugin.Registered(outbox, "A", DefaultDeviceModel());
    // Registering sends deviceDidConnect and nothing more: the keyDown from before was dropped,
    // not held back for later.
    EXPECT_EQ(PluginEvents(outbox), std::vector<std::string>({"deviceDidConnect"}));
    outbox.clear();
    plugin.Send(outbox, {{"event", "keyDown"}});
    EXPECT_EQ(PluginEvents(outbox), std::vector<std::string>({"keyDown"}));

    // The close of a connection that is not the registered one changes nothing.
    outbox.clear();
    EXPECT_FALSE(plugin.Disconnected(outbox, "B"));
    EXPECT_TRUE(plugin.Connected());
    EXPECT_TRUE(outbox.empty());
    EXPECT_TRUE(plugin.Disconnected(outbox, "A"));
    EXPECT_FALSE(plugin.Connected());
    outbox.clear();
    plugin.Send(outbox, {{"event", "keyDown"}});
    EXPECT_TRUE(outbox.empty());
}

TEST_F(PluginLinkTest, KeyEventsGoOnlyForActionsThePluginOffers) {
    plugin.Launching("A", 100);
    Outbox outbox;
    plugin.Registered(outbox, "A", DefaultDeviceModel());
    outbox.clear();
    PlacedKey known;
    known.profile = {1, 2, "net.example.echo.key", "K1", {{"mode", "name"}}};
    known.state = 1;
    // Differs from the known key in its action alone, so the action decides.
    PlacedKey unknown = known;
    unknown.profile.action = "net.example.gone";
    plugin.SendKeyEvent(outbox, "keyUp", unknown);
    EXPECT_TRUE(outbox.empty());
    plugin.SendKeyEvent(outbox, "keyUp", known);
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].message, host_events::KeyEvent("keyUp", known.profile, 1));
}

// Codes above 128 read as 128 plus a signal: 137 is signal 9 and 143 is signal 15, while 128
// itself leaves no signal and stays a plain code. The cases share one link, so their order
// matters: the restart count runs 1, 2 and then stays at 2, because only exits that lead to a
// restart add to it and a launch does not reset it.
TEST_F(PluginLinkTest, AnExitReadsAsTheProcessEnded) {
    const struct {
        int exitCode;
        bool restarting;
        const char* detail;
        const char* status;
        int restarts;
    } cases[] = {
        {3, true, "The plugin exited with code 3; restarting it in 250 ms.", "restarting", 1},
        {137, true, "The plugin was ended by signal 9; restarting it in 250 ms.", "restarting", 2},
        {128, false, "The plugin exited with code 128.", "stopped", 2},
        {143, false, "The plugin was ended by signal 15.", "stopped", 2},
    };
    for (const auto& test : cases) {
        Outbox outbox;
        plugin.Launching("A", 100);
        plugin.Exited(outbox, test.exitCode, 250, test.restarting);
        EXPECT_EQ(LogTexts(outbox), std::vector<std::string>({test.detail}));
        const auto view = plugin.View();
        EXPECT_EQ(view["detail"], test.detail);
        EXPECT_EQ(view["status"], test.status);
        EXPECT_EQ(view["restarts"], test.restarts);
        EXPECT_EQ(view["restartDelayMs"], 250);
        EXPECT_EQ(view["connected"], false);
    }
    // A new launch starts with a clean slate on the page.
    plugin.Launching("B", 300);
    EXPECT_EQ(plugin.View()["status"], "starting");
    EXPECT_EQ(plugin.View()["detail"], "");
}

TEST_F(PluginLinkTest, AFloodIsNamedOnceAndEachRegistrationStartsTheCountAfresh) {
    const std::string warning =
        "WARNING: the plugin is flooding the deck with more than 100 messages a second; keys "
        "and log may lag behind.";
    // Both rounds use the same link; if the note that a warning was given outlived a registration,
    // the second round would log nothing.
    for (int registration = 0; registration < 2; ++registration) {
        Outbox outbox;
        const std::string uuid = "INSTANCE-" + std::to_string(registration);
        plugin.Launching(uuid, 100 + registration);
        plugin.Registered(outbox, uuid, DefaultDeviceModel());
        // Drops what registering sent, so that only the flood's own output is checked.
        outbox.clear();
        // 500 messages in a tight loop are five times the limit of 100 a second, yet one warning
        // is all that may come of them.
        for (int message = 0; message < 500; ++message) {
            plugin.NoteMessage(outbox);
        }
        EXPECT_EQ(LogTexts(outbox), std::vector<std::string>({warning})) << registration;
    }
}

}  // namespace
