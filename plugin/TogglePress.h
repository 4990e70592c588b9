#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Toggle.h"

/// What a broadcast, record or auto-live key does when pressed, from its settings:
///   "press": "toggle" (the default), "start" or "stop" for Broadcast and Record, "toggle",
///            "on" or "off" for Auto-Live. A key that only starts or only stops does the
///            same whatever the state, so a multi-action made of it is predictable;
///   "holdToStop": true by default, Broadcast and Record only: a press that would stop
///            takes effect only once the key has been held for a while, so a slip of the
///            finger cannot take a show off air or end its recording.
/// Anything else in the settings reads as the default.
struct TogglePress {
    enum class Intent { Toggle, TurnOn, TurnOff };

    Intent intent = Intent::Toggle;
    bool holdToStop = true;

    static TogglePress FromSettings(Toggle toggle, const nlohmann::json& settings);

    /// What a press does when the state is `on` now.
    enum class Outcome {
        Nothing,    ///< the key asks for the state Vorlane is already in
        TurnOn,     ///< at once
        TurnOff,    ///< at once
        HoldToOff,  ///< only if the key is still held when the hold time is up
    };
    Outcome Decide(bool on) const;
};

/// The title a toggle key shows while a stop waits for the key to be held, and after a
/// press too short to stop anything.
inline constexpr const char* kHoldToStopTitle = "Hold to\nstop";
