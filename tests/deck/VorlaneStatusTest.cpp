// What the deck makes of each look at Vorlane: a log line when its answer
// changes, the monitored application's start and end for the plugin as the
// host reports them, and the page's view whenever anything changed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "InProcessDeck.h"
#include "VorlaneStatus.h"

namespace {

using nlohmann::json;

// Gives the tests a plugin that is already registered, while each test builds its own
// VorlaneStatus because the application name differs between them. gtest makes a new fixture per
// test, so no look or plugin state carries over.
class VorlaneStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin.Launching("A", 100);
        Outbox ignored;
        // What registration itself sends goes into an outbox nobody reads, so the tests see only
        // what a look or a greeting causes.
        plugin.Registered(ignored, "A", DefaultDeviceModel());
    }

    /// One look at Vorlane and what it must cause.
    void Look(VorlaneStatus& vorlane, bool answering, const json& state,
              const std::vector<std::string>& logged, const std::vector<std::string>& pluginEvents,
              bool pageTold) {
        // Numbers the look in failure output, since all calls share the same expectations below.
        SCOPED_TRACE("look " + std::to_string(++looks));
        Outbox outbox;
        vorlane.Observed(outbox, {answering, state});
        EXPECT_EQ(LogTexts(outbox), logged);
        EXPECT_EQ(PluginEvents(outbox), pluginEvents);
        const auto told = ToPages(outbox, "vorlane");
        // Must be an ASSERT: with an empty list, told[0] below would be out of range. It leaves
        // only Look, so the calling test goes on to its next look.
        ASSERT_EQ(told.size(), pageTold ? 1u : 0u);
        if (pageTold) {
            EXPECT_EQ(told[0]["vorlane"], vorlane.View());
        }
    }

    int looks = 0;
    PluginManifest manifest = EchoManifest();
    DeckLog log{nullptr};
    // Declared after `manifest` and `log` because it is built from them, and members are
    // initialised in order of declaration.
    PluginLink plugin{manifest, log};
};

TEST_F(VorlaneStatusTest, ChangesAreNamedOnceAndThePluginHearsTheApplicationComeAndGo) {
    VorlaneStatus vorlane("Vorlane.exe", log, plugin);
    // The first look is reported even though it finds nothing; the identical second one is silent.
    Look(vorlane, false, nullptr, {"Vorlane is not running."}, {}, true);
    Look(vorlane, false, nullptr, {}, {}, false);
    Look(vorlane, true, {{"shots", 1}}, {"Vorlane answers."}, {"applicationDidLaunch"}, true);
    Look(vorlane, true, {{"shots", 1}}, {}, {}, false);
    // Only the state moved, from 1 shot to 2, so the page is told but neither log nor plugin is.
    Look(vorlane, true, {{"shots", 2}}, {}, {}, true);
    Look(vorlane, false, nullptr, {"Vorlane stopped answering."}, {"applicationDidTerminate"},
         true);
    EXPECT_EQ(vorlane.View(), json({{"answering", false},
                                    {"state", nullptr},
                                    {"application", "Vorlane.exe"},
                                    {"seen", true}}));
}

TEST_F(VorlaneStatusTest, AVorlaneRunningAtTheFirstLookIsAnnounced) {
    VorlaneStatus vorlane("Vorlane.exe", log, plugin);
    // The null state does not matter here: answering alone brings the announcement.
    Look(vorlane, true, nullptr, {"Vorlane answers."}, {"applicationDidLaunch"}, true);
    // A plugin that registers later hears it too.
    Outbox outbox;
    vorlane.GreetPlugin(outbox);
    ASSERT_EQ(ToPlugin(outbox).size(), 1u);
    EXPECT_EQ(ToPlugin(outbox)[0], json({{"event", "applicationDidLaunch"},
                                         {"payload", {{"application", "Vorlane.exe"}}}}));
}

TEST_F(VorlaneStatusTest, APluginThatMonitorsNothingHearsNothing) {
    VorlaneStatus vorlane("", log, plugin);
    Look(vorlane, true, nullptr, {"Vorlane answers."}, {}, true);
    Look(vorlane, false, nullptr, {"Vorlane stopped answering."}, {}, true);
    Outbox outbox;
    vorlane.Observed(outbox, {true, nullptr});
    // Drops what the look produced, so the check below covers the greeting alone. Vorlane is
    // answering at this point, so its absence cannot be the cause of the silence.
    outbox.clear();
    vorlane.GreetPlugin(outbox);
    EXPECT_TRUE(outbox.empty());
}

TEST_F(VorlaneStatusTest, ANewPluginHearsNothingWhileVorlaneIsAway) {
    VorlaneStatus vorlane("Vorlane.exe", log, plugin);
    Outbox outbox;
    // Greets twice: here before any look has been made, and below after a look that found Vorlane
    // not answering.
    vorlane.GreetPlugin(outbox);
    EXPECT_TRUE(outbox.empty());
    vorlane.Observed(outbox, {false, nullptr});
    outbox.clear();
    vorlane.GreetPlugin(outbox);
    EXPECT_TRUE(outbox.empty());
}

}  // namespace
