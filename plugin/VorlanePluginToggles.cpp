// Broadcast, record and auto-live keys: what a press does follows the key's settings
// (TogglePress), and a stop of broadcasting or recording may wait for the key to be held.
//
// A held stop runs on the deferred-call thread, not on the event thread: it must happen
// when the hold time is up, while the key is still down, without waiting for the release
// or for any other event.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "VorlanePlugin.h"

namespace {

std::string HoldName(const std::string& context) {
    return "hold " + context;
}

std::string NoticeName(const std::string& context) {
    return "hold notice " + context;
}

/// Turns the toggle of `action` on or off through `bridge`, and notes it in `states`.
template <typename Bridge, typename States>
void Switch(Bridge& bridge, const std::string& action, bool on, States& states) {
    if (action == action_ids::kBroadcast) {
        if (on) {
            bridge.StartBroadcast();
        } else {
            bridge.StopBroadcast();
        }
        states.broadcasting = on;
    } else if (action == action_ids::kRecord) {
        if (on) {
            bridge.StartRecording();
        } else {
            bridge.StopRecording();
        }
        states.recording = on;
    } else {
        bridge.SetAutoLive(on);
        states.autoLive = on;
    }
}

template <typename States>
bool StateOf(const std::string& action, const States& states) {
    if (action == action_ids::kBroadcast) return states.broadcasting;
    if (action == action_ids::kRecord) return states.recording;
    return states.autoLive;
}

}  // namespace

void VorlanePlugin::StoreTogglePress(const std::string& action, const std::string& context,
                                     const nlohmann::json& settings) {
    RegistryHold registry(mRegistryMutex);
    mTogglePresses[context] = TogglePress::FromSettings(action, settings);
}

void VorlanePlugin::NoteToggleDown(const std::string& action, const std::string& context) {
    if (action != action_ids::kBroadcast && action != action_ids::kRecord) return;
    RegistryHold registry(mRegistryMutex);
    mTogglesDown.insert(context);
}

bool VorlanePlugin::PressToggle(const std::string& action, const std::string& context,
                                const PressTurn& turn) {
    if (!Linked()) return RefusePress(context, "Vorlane is not linked");
    TogglePress rule;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mTogglePresses.find(context);
        if (found != mTogglePresses.end()) rule = found->second;
    }
    TogglePress::Outcome outcome = TogglePress::Outcome::Nothing;
    std::optional<ToggleStates> states;
    {
        HeldBridge held(mBridgeMutex, turn.lockDeadline);
        if (held.TimedOut()) return LockTimedOut(turn, context);
        if (!held) return RefusePress(context, "Vorlane is not linked");
        // The press acts on Vorlane's real state, not on what the key last showed; a state
        // read that cannot be believed changes nothing.
        if (held.IsVorlaneRunning()) states = ReadToggleStates(held);
        if (states) {
            outcome = rule.Decide(StateOf(action, *states));
            if (outcome == TogglePress::Outcome::TurnOn) Switch(held, action, true, *states);
            if (outcome == TogglePress::Outcome::TurnOff) Switch(held, action, false, *states);
        }
    }
    if (!states) return RefusePress(context, "Vorlane did not answer the read of its state");
    PressScope press(mRegistryMutex, mLedger, 0, true);
    ApplyToggleStates(press.Registry(), *states);
    // Only the pressed key changes now; the others follow at the next polling cycle.
    mPainter.SetImage(ToggleImage(action, StateOf(action, *states)), context);
    const bool noticeShown = mDeferred.Cancel(NoticeName(context));
    if (outcome != TogglePress::Outcome::HoldToOff) {
        if (noticeShown) mPainter.SetTitle("", context);
        return true;
    }
    mPainter.SetTitle(kHoldToStopTitle, context);
    if (mTogglesDown.count(context) == 0) {
        // Released before its turn came (a press that waited for Vorlane): too short.
        ScheduleHoldNotice(context);
        return true;
    }
    mHeldToggles.insert(context);
    mDeferred.Schedule(HoldName(context), mOptions.holdToStop,
                       [this, action, context] { FinishHold(action, context); });
    return true;
}

void VorlanePlugin::ReleaseToggle(const std::string& context) {
    RegistryHold registry(mRegistryMutex);
    mTogglesDown.erase(context);
    if (mHeldToggles.erase(context) == 0) return;
    // Too short: nothing stopped. The key goes on saying why for a moment.
    mDeferred.Cancel(HoldName(context));
    ScheduleHoldNotice(context);
}

void VorlanePlugin::ScheduleHoldNotice(const std::string& context) {
    mDeferred.Schedule(NoticeName(context), mOptions.holdNotice, [this, context] {
        try {
            mPainter.SetTitle("", context);
        } catch (...) {
            // A title that cannot be sent is lost; the key shows the next one.
        }
    });
}

void VorlanePlugin::ForgetHold(const RegistryHold&, const std::string& context) {
    // A key that leaves while held stops nothing.
    mTogglesDown.erase(context);
    if (mHeldToggles.erase(context) > 0) mDeferred.Cancel(HoldName(context));
}

void VorlanePlugin::FinishHold(const std::string& action, const std::string& context) {
    {
        RegistryHold registry(mRegistryMutex);
        if (mHeldToggles.erase(context) == 0) return;
    }
    std::optional<ToggleStates> states;
    if (Linked()) {
        // The operator's own press, come due: it goes before the link thread.
        HeldBridge held(mBridgeMutex, HeldBridge::Priority::Press);
        if (held && held.IsVorlaneRunning()) states = ReadToggleStates(held);
        // Someone else may have stopped it during the hold.
        if (states && StateOf(action, *states)) Switch(held, action, false, *states);
    }
    if (!states) {
        RefusePress(context, "Vorlane could not be reached when the key had been held");
        RegistryHold registry(mRegistryMutex);
        mPainter.SetTitle("", context);
        return;
    }
    PressScope press(mRegistryMutex, mLedger, 0, true);
    ApplyToggleStates(press.Registry(), *states);
    mPainter.SetImage(ToggleImage(action, false), context);
    mPainter.SetTitle("", context);
}
