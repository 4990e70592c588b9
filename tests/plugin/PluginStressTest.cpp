// Many events of every kind against the plugin in-process while it polls, is launched and
// terminated, and Vorlane comes and goes. Built with ThreadSanitizer (the tsan preset) any
// data race between the event thread (this test's) and the link thread fails the run; in
// the other builds the same run is shorter and checks that nothing hangs or crashes.
#include <gtest/gtest.h>

#include <random>

#include "PluginHarness.h"

namespace {

using nlohmann::json;
using H = PluginHarness;

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 10;
constexpr int kEventsPerRound = 600;
#else
constexpr int kRounds = 4;
constexpr int kEventsPerRound = 300;
#endif

TEST(PluginStressTest, ThousandsOfEventsWhileVorlaneComesAndGoes) {
    PluginHarness harness;
    const auto fillShow = [&] {
        harness.Sim().Call("sim.SetLayer", {1, {"Intro", "Wide", "Close"}});
        harness.Sim().Call("sim.SetLayer", {2, {"Guest", "Host", "Wide"}});
        harness.Sim().Call("sim.SetLayer", {3, {"Lower third"}});
        harness.Sim().Call("sim.SetLayer", {5, {"Logo", "Credits"}});
    };
    fillShow();

    std::vector<std::pair<std::string, json>> shotKeys = {
        {"s-1-1", H::ShotSettings(1, 1)},
        {"s-1-0", H::ShotSettings(1, 0)},
        {"s-2-3", H::ShotSettings(2, 3)},
        {"s-3-1", H::ShotSettings(3, 1)},
        {"s-5-2", H::ShotSettings(5, 2)},
        {"n-wide", H::ShotSettings(1, 1, "name", "Wide")},
        {"n-guest", H::ShotSettings(1, 1, "name", "Guest")},
        {"n-clear", H::ShotSettings(1, 1, "name", "Clear Layer 5")},
        {"n-short", H::ShotSettings(1, 1, "name", "Clear Layer")},
        {"n-none", H::ShotSettings(1, 1, "name", "Not there")},
    };
    std::vector<std::pair<std::string, json>> multiKeys = {
        {"m-pos", H::MultiShotSettings({1, 2, 0, -1, 1})},
        {"m-name", H::MultiShotSettings({0, 0, 0, 0, 0}, "name",
                                        {"Intro", "Host", "Clear Layer 3", "", "Clear Layer"})},
    };
    const std::vector<std::pair<const char*, std::string>> toggles = {
        {H::kBroadcast, "t-b1"}, {H::kBroadcast, "t-b2"}, {H::kRecord, "t-r1"},
        {H::kRecord, "t-r2"},    {H::kAutoLive, "t-l1"},
    };
    for (const auto& [context, settings] : shotKeys)
        harness.SendSettings(H::kShot, context, settings);
    for (const auto& [context, settings] : multiKeys) {
        harness.SendSettings(H::kMultiShot, context, settings);
    }

    std::mt19937 random(20240517);
    const auto pick = [&](size_t count) {
        return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, count - 1)(random));
    };
    const auto sendOneEvent = [&] {
        switch (pick(8)) {
            case 0:
            case 1: {
                const auto& [context, settings] = shotKeys[pick(shotKeys.size())];
                harness.Send("keyDown", H::kShot, context);
                break;
            }
            case 2: {
                const auto& [context, settings] = multiKeys[pick(multiKeys.size())];
                harness.Send("keyDown", H::kMultiShot, context);
                break;
            }
            case 3: {
                const auto& [action, context] = toggles[pick(toggles.size())];
                harness.Send(pick(3) == 0 ? "willDisappear" : "keyDown", action, context);
                harness.Send("willAppear", action, context, H::ActionPayload());
                break;
            }
            case 4: {
                const auto& [context, settings] = shotKeys[pick(shotKeys.size())];
                harness.SendSettings(H::kShot, context, settings);
                break;
            }
            case 5: {
                const auto& [context, settings] = multiKeys[pick(multiKeys.size())];
                harness.Send("willAppear", H::kMultiShot,
                             context + "-in-multi-" + std::to_string(pick(4)),
                             H::ActionPayload(settings, true));
                harness.SendSettings(H::kMultiShot, context, settings);
                break;
            }
            case 6:
                harness.Send("propertyInspectorDidAppear", pick(2) ? H::kShot : H::kMultiShot,
                             "page");
                break;
            default:
                harness.Send("keyDown", H::kGo, "go");
                break;
        }
    };

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        harness.Launch();
        const size_t calls = harness.CallMark();
        for (int event = 0; event < kEventsPerRound; ++event) {
            sendOneEvent();
            if (event == kEventsPerRound / 3) {
                // At least one whole polling cycle runs among the events.
                ASSERT_TRUE(harness.WaitForCycles(calls, 2));
            }
            if (event == kEventsPerRound / 2) {
                switch (round % 4) {
                    case 1:
                        // Vorlane goes away while linked and comes back; the plugin is launched
                        // again without a terminate in between.
                        harness.Sim().Stop();
                        harness.StartSimulator();
                        fillShow();
                        harness.Launch();
                        break;
                    case 2:
                        // Terminate and launch back to back, the launch racing the wait.
                        harness.Terminate();
                        harness.Launch();
                        harness.Terminate();
                        harness.Launch();
                        break;
                    case 3:
                        // Vorlane absent at launch: the wait runs while events keep coming.
                        harness.Terminate();
                        harness.Sim().Stop();
                        harness.Launch();
                        for (int extra = 0; extra < 50; ++extra) sendOneEvent();
                        harness.StartSimulator();
                        fillShow();
                        break;
                    default:
                        harness.Launch();  // already linked: only logged
                        break;
                }
            }
        }
        if (round % 2 == 1) harness.Terminate();
    }
    harness.Terminate();
    // Nothing an event or a cycle raised was let through as an error line.
    for (const std::string& line : harness.LogsSince(0)) {
        EXPECT_EQ(line.find("Polling cycle skipped"), std::string::npos) << line;
    }
}

}  // namespace
