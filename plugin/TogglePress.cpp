/*
 * Turns a key's settings into a TogglePress, then works out from that and the current state what a
 * press does; Decide changes nothing, so it can be asked afresh at each press.
 */
#include "TogglePress.h"

#include "JsonMembers.h"

TogglePress TogglePress::FromSettings(Toggle toggle, const nlohmann::json& settings) {
    TogglePress press;
    const bool autoLive = toggle == Toggle::AutoLive;
    const std::string intent = ReadStringMember(settings, "press", "toggle");
    // The words depend on the toggle: "start" on an Auto-Live key matches neither test and leaves
    // Intent::Toggle.
    if (intent == (autoLive ? "on" : "start")) press.intent = Intent::TurnOn;
    if (intent == (autoLive ? "off" : "stop")) press.intent = Intent::TurnOff;
    // Switching auto-live off takes nothing off air, so it needs no hold.
    press.holdToStop = !autoLive;
    if (!autoLive && settings.is_object()) {
        const auto hold = settings.find("holdToStop");
        // A non-boolean such as the string "false" keeps the hold; get<bool> would throw on it.
        if (hold != settings.end() && hold->is_boolean()) press.holdToStop = hold->get<bool>();
    }
    return press;
}

TogglePress::Outcome TogglePress::Decide(bool on) const {
    bool wanted = !on;
    if (intent == Intent::TurnOn) wanted = true;
    if (intent == Intent::TurnOff) wanted = false;
    // Tested before the hold, so a stop-only key pressed while off gives Nothing, not HoldToOff.
    if (wanted == on) return Outcome::Nothing;
    if (wanted) return Outcome::TurnOn;
    return holdToStop ? Outcome::HoldToOff : Outcome::TurnOff;
}
