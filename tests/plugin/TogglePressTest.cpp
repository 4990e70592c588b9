// What a toggle key's press does, from its settings and the state Vorlane is in.
#include <gtest/gtest.h>

#include "TogglePress.h"

namespace {

using nlohmann::json;
using Outcome = TogglePress::Outcome;

TEST(TogglePress, SettingsAndStateDecideThePress) {
    const Toggle broadcast = Toggle::Broadcast;
    const Toggle record = Toggle::Record;
    const Toggle autoLive = Toggle::AutoLive;
    const char* const names[] = {"broadcast", "record", "auto-live"};
    struct Case {
        Toggle toggle;
        json settings;
        bool on;
        Outcome outcome;
    };
    const Case cases[] = {
        // Today's toggle, with the stop held by default.
        {broadcast, json::object(), false, Outcome::TurnOn},
        {broadcast, json::object(), true, Outcome::HoldToOff},
        {record, {{"press", "toggle"}}, true, Outcome::HoldToOff},
        {record, {{"holdToStop", false}}, true, Outcome::TurnOff},
        // Only start, only stop: the same whatever the state.
        {broadcast, {{"press", "start"}}, false, Outcome::TurnOn},
        {broadcast, {{"press", "start"}}, true, Outcome::Nothing},
        {record, {{"press", "stop"}}, false, Outcome::Nothing},
        {record, {{"press", "stop"}}, true, Outcome::HoldToOff},
        {record, {{"press", "stop"}, {"holdToStop", false}}, true, Outcome::TurnOff},
        // Auto-Live says on and off, and takes nothing off air: no hold.
        {autoLive, json::object(), true, Outcome::TurnOff},
        {autoLive, {{"press", "on"}}, true, Outcome::Nothing},
        {autoLive, {{"press", "off"}}, true, Outcome::TurnOff},
        {autoLive, {{"press", "start"}}, false, Outcome::TurnOn},  // not its word: toggle
        {broadcast, {{"press", "on"}}, false, Outcome::TurnOn},    // not its word: toggle
        {broadcast, {{"press", "on"}}, true, Outcome::HoldToOff},
        // What does not read as a setting is the default.
        {broadcast, {{"press", "STOP"}}, false, Outcome::TurnOn},
        {broadcast, {{"holdToStop", "false"}}, true, Outcome::HoldToOff},
        {record, {{"press", 1}, {"holdToStop", 0}}, true, Outcome::HoldToOff},
        {record, nullptr, true, Outcome::HoldToOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[static_cast<int>(c.toggle)]) + " " + c.settings.dump() +
                     (c.on ? " on" : " off"));
        EXPECT_EQ(TogglePress::FromSettings(c.toggle, c.settings).Decide(c.on), c.outcome);
    }
}

}  // namespace
