#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "CatalogueWatch.h"
#include "Layers.h"
#include "Mutex.h"
#include "PressLedger.h"
#include "PressQueue.h"

/// A shot that a press put into preview, as every part learns of it.
struct Selection {
    std::uint8_t layer = 0;
    /// Its position on the layer; -1 when the catalogue does not know it.
    std::int8_t index = -1;
    std::int32_t shotId = 0;
    /// The key or dial that was pressed.
    std::string context;
    /// Auto-live was on, so the shot went live as well.
    bool autoLive = false;
};

/// One mark of the press ledger per layer (layer L is element L-1), taken as a read of that
/// layer began: a press since then knows more than the read.
using LayerMarks = std::array<PressLedger::Mark, kLayerCount>;

/// The inputs that press, and so go to Vorlane through the press path.
enum class Gesture {
    KeyDown,   ///< a key went down
    DialPush,  ///< a dial was pushed
    StripTap,  ///< a dial's part of the touch strip was tapped (or touched long)
};

/// One kind of key or dial: it keeps the records of its keys and knows how to take their
/// settings, how they appear and disappear, what a press does and how they are painted.
/// VorlanePlugin finds the part of each event's action in its ActionTable and hands the event
/// to it; the table hands every part what concerns all of them (a press changed what is in
/// preview, a read found what Vorlane shows, the link went).
///
/// Threads: the operations of the first group run on the event thread, CarryOut and
/// DroppedLate on the press thread, and those of the last group on whichever thread holds the
/// registry: the event thread, the press thread, the deferred-call thread or the link thread
/// (PluginServices says which lock is taken when). A part keeps its records under the registry
/// (Guarded), so those calls are handed the registry they hold.
class ActionPart {
public:
    using Press = PressQueue::Press;
    using Clock = PressQueue::Clock;

    ActionPart() = default;
    virtual ~ActionPart() = default;
    ActionPart(const ActionPart&) = delete;
    ActionPart& operator=(const ActionPart&) = delete;

    // Event thread: an event about one of the part's keys or dials, by its context.

    /// The key or dial appeared on `device`; the payload carries its settings (and
    /// "isInMultiAction" for a key inside a multi-action).
    virtual void Appear(const std::string& /*context*/, const nlohmann::json& /*payload*/,
                        const std::string& /*device*/) {}
    /// The host sent the key's settings (the "settings" object of the event).
    virtual void TakeSettings(const std::string& /*context*/, const nlohmann::json& /*settings*/,
                              const std::string& /*device*/) {}
    /// The key or dial left the screen.
    virtual void Disappear(const std::string& /*context*/) {}
    /// A gesture that presses, read at `arrived`: the press to hand to the press path, or
    /// nothing when it does nothing. The press names the action whose part carries it out.
    virtual std::optional<Press> Pressed(Gesture /*gesture*/, const std::string& /*context*/,
                                         const nlohmann::json& /*payload*/,
                                         Clock::time_point /*arrived*/) {
        return std::nullopt;
    }
    /// The key went up, read at `arrived`.
    virtual void Released(const std::string& /*context*/, Clock::time_point /*arrived*/) {}
    /// A dial was turned; the payload carries "ticks".
    virtual void Turned(const std::string& /*context*/, const nlohmann::json& /*payload*/) {}
    /// The key's settings page appeared.
    virtual void SettingsPageAppeared(const std::string& /*context*/) {}

    // Press thread.

    /// Carries out a press that Pressed handed over, in its turn among all presses.
    virtual void CarryOut(const Press& /*press*/) {}
    /// A press of this part that could not start in time was dropped (the key showed the
    /// host's alert already).
    virtual void DroppedLate(const Press& /*press*/) {}

    /// A dial's part, not a key's: a device has far fewer dials than keys, so they are counted
    /// apart.
    virtual bool ServesDials() const { return false; }

    // Every part, from the ActionTable, with the registry held.

    /// Adds what the part's keys on screen show of Vorlane's shots, for the next read.
    virtual void Watch([[maybe_unused]] Mutex& registry, CatalogueWatch& /*watch*/) const
        REQUIRES(registry) {}
    /// A press put a shot into preview (see ShotActivation).
    virtual void MarkSelected([[maybe_unused]] Mutex& registry, const Selection& /*selection*/)
        REQUIRES(registry) {}
    /// A go took every layer's preview live.
    virtual void MarkTaken([[maybe_unused]] Mutex& registry) REQUIRES(registry) {}
    /// A read of Vorlane is complete: takes what the catalogue holds now, except the states
    /// of the layers a press changed since `marks`. True when it withheld any.
    virtual bool TakeRead([[maybe_unused]] Mutex& registry, const LayerMarks& /*marks*/)
        REQUIRES(registry) {
        return false;
    }
    /// Vorlane is no longer linked: what the part knew of its states is no longer so.
    virtual void ForgetStates([[maybe_unused]] Mutex& registry) REQUIRES(registry) {}
    /// Sends every key or dial what changed of what it shows of Vorlane's shots.
    virtual void PaintShots([[maybe_unused]] Mutex& registry) REQUIRES(registry) {}
    /// Sends every key what changed of what it shows of the toggles.
    virtual void PaintToggles([[maybe_unused]] Mutex& registry) REQUIRES(registry) {}
    /// The device may have lost what the key or dial shows (after a sleep, or plugged in
    /// again): sends it all again, whatever the painter believes it shows.
    virtual void PaintAgain([[maybe_unused]] Mutex& registry, const std::string& /*context*/)
        REQUIRES(registry) {}
};
