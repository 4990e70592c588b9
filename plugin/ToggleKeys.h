#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "ActionPart.h"
#include "Guarded.h"
#include "Toggle.h"
#include "TogglePress.h"

class HeldBridge;
class PluginServices;

/// The keys of one toggle (broadcast, record or auto-live; one object for each, told which):
/// what a press does follows the key's settings (TogglePress) and the state Vorlane is in
/// when the press is carried out, and a stop of broadcasting or recording may wait for the
/// key to be held.
///
/// A hold is measured on the arrival times of the key's events, which the event thread stamps
/// as it reads them: the stop happens only when the key was down for the whole hold time by
/// those times, whenever the press itself was carried out. When the hold time is up the
/// deferred-call thread hands the stop to the press path, so it reaches Vorlane in its place
/// among the other presses, without waiting for the release or for any other event.
///
/// Every key of a toggle shows its state while Vorlane's states are known, and the action's
/// own picture otherwise: unknown is not off.
class ToggleKeys final : public ActionPart {
public:
    ToggleKeys(PluginServices& services, Toggle toggle);

    void Appear(const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
    void TakeSettings(const std::string& context, const nlohmann::json& settings,
                      const std::string& device) override;
    void Disappear(const std::string& context) override;
    std::optional<Press> Pressed(Gesture gesture, const std::string& context,
                                 const nlohmann::json& payload, Clock::time_point arrived) override;
    void Released(const std::string& context, Clock::time_point arrived) override;
    void CarryOut(const Press& press) override;
    void DroppedLate(const Press& press) override;

    void PaintToggles(Mutex& registry) override REQUIRES(registry);
    void PaintAgain(Mutex& registry, const std::string& context) override REQUIRES(registry);

private:
    /// When a key last went down, and came up since.
    struct KeyEvents {
        Clock::time_point down;
        std::optional<Clock::time_point> up;
    };
    /// The records of the toggle's keys, by context.
    struct Records {
        /// Keys on screen.
        std::set<std::string> onScreen;
        /// What each key's press does.
        std::map<std::string, TogglePress> presses;
        /// Each key's last down and up (toggles that hold to stop only).
        std::map<std::string, KeyEvents> events;
        /// Keys whose stop waits for the end of the hold time, with the arrival of the
        /// key-down it waits for.
        std::map<std::string, Clock::time_point> held;
        /// Keys that were sent the hold title and not cleared since.
        std::set<std::string> holdTitles;
    };

    /// Broadcast and Record: a stop may wait for a hold. Auto-Live switched off takes nothing
    /// off air.
    bool HoldsToStop() const { return mToggle != Toggle::AutoLive; }
    /// The key's picture for the state `on` while Vorlane's states are known; otherwise the
    /// empty image, which shows the action's neutral picture.
    std::string Picture(bool on) const;
    /// Turns the toggle on or off through `held`, and notes it in `states`.
    void Switch(HeldBridge& held, bool on, ToggleStates& states) const;
    /// A press: what it does follows the key's TogglePress.
    void PressToggle(const Press& press);
    /// The stop of a hold that lasted the whole hold time.
    void StopAfterHold(const Press& press);
    /// The hold time of the press that went down at `down` is up (deferred-call thread):
    /// hands the stop to the press path if the key is still down.
    void FinishHold(const std::string& context, Clock::time_point down);
    /// The key says for a moment that it must be held.
    void ScheduleHoldNotice(const std::string& context);
    /// Shows or clears the key's hold title, and remembers which keys show it.
    void ShowHoldTitle(Mutex& registry, const std::string& context, bool shown) REQUIRES(registry);
    /// The key pressed at `down` was down for the whole hold time, by the arrival times.
    bool HeldThrough(Mutex& registry, const std::string& context, Clock::time_point down) const
        REQUIRES(registry);
    void StorePress(const std::string& context, const nlohmann::json& settings);

    PluginServices& mServices;
    const Toggle mToggle;
    /// The action's identifier, for the presses the part hands over.
    const std::string mAction;
    Guarded<Records> mRecords;
};
