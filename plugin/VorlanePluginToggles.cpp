// Broadcast, record and auto-live keys: what a press does follows the key's settings
// (TogglePress), and a stop of broadcasting or recording may wait for the key to be held.
//
// A hold is measured on the arrival times of the key's events, which the event thread
// stamps as it reads them: the stop happens only when the key was down for the whole hold
// time by those times, whenever the press itself was carried out. When the hold time is up
// the deferred-call thread hands the stop to the press path, so it reaches Vorlane in its
// place among the other presses, without waiting for the release or for any other event.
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

void VorlanePlugin::NoteToggleDown(const std::string& action, const std::string& context,
                                   Clock::time_point at) {
    if (action != action_ids::kBroadcast && action != action_ids::kRecord) return;
    RegistryHold registry(mRegistryMutex);
    mToggleKeyEvents[context] = ToggleKeyEvents{at, std::nullopt};
}

bool VorlanePlugin::HeldThrough(const RegistryHold&, const std::string& context,
                                Clock::time_point down) const {
    const auto events = mToggleKeyEvents.find(context);
    // A key that went down again since was let go in between.
    if (events == mToggleKeyEvents.end() || events->second.down != down) return false;
    return !events->second.up || *events->second.up - down >= mOptions.holdToStop;
}

void VorlanePlugin::PressToggle(const Press& press) {
    const std::string& action = press.action;
    const std::string& context = press.context;
    if (!Linked()) return RefusePress(context, "Vorlane is not linked");
    // A key whose settings never came does what its own action does by default.
    TogglePress rule = TogglePress::FromSettings(action, nlohmann::json::object());
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mTogglePresses.find(context);
        if (found != mTogglePresses.end()) rule = found->second;
    }
    TogglePress::Outcome outcome = TogglePress::Outcome::Nothing;
    std::optional<ToggleStates> states;
    bool noAnswer = false;
    {
        HeldBridge held(mBridgeMutex, FirstCallDeadline(press));
        if (held.TimedOut()) return DropLatePress(press);
        if (!held) return RefusePress(context, "Vorlane is not linked");
        // The press acts on Vorlane's real state, not on what the key last showed; a state
        // read that cannot be believed changes nothing.
        if (held.IsVorlaneRunning()) states = ReadToggleStates(held);
        if (held.CallWentUnanswered()) states.reset();
        if (states) {
            outcome = rule.Decide(StateOf(action, *states));
            if (outcome == TogglePress::Outcome::TurnOn) Switch(held, action, true, *states);
            if (outcome == TogglePress::Outcome::TurnOff) Switch(held, action, false, *states);
        }
        // Only a switch may have acted unanswered; a read that went unanswered did nothing.
        noAnswer = held.ChangeWentUnanswered();
    }
    if (noAnswer) return ReportFailedPress(context, true, "");
    if (!states) return RefusePress(context, "Vorlane did not answer the read of its state");
    bool stopNow = false;
    {
        PressScope scope(mRegistryMutex, mLedger, 0, true);
        ApplyToggleStates(scope.Registry(), *states);
        // Every key of the toggles shows the state the press found or made.
        RepaintToggleKeys(scope.Registry());
        mPainter.SetImage(ToggleImage(action, StateOf(action, *states)), context);
        const bool noticeShown = mDeferred.Cancel(NoticeName(context));
        if (outcome != TogglePress::Outcome::HoldToOff) {
            if (noticeShown) ShowHoldTitle(scope.Registry(), context, false);
            return;
        }
        ShowHoldTitle(scope.Registry(), context, true);
        if (!HeldThrough(scope.Registry(), context, press.arrived)) {
            // Let go before the hold time was up: too short.
            ScheduleHoldNotice(context);
            return;
        }
        const Clock::time_point due = press.arrived + mOptions.holdToStop;
        const Clock::time_point now = Clock::now();
        if (due <= now) {
            // The press waited for its turn through the whole hold.
            stopNow = true;
        } else {
            mHeldToggles[context] = press.arrived;
            const Clock::time_point down = press.arrived;
            mDeferred.Schedule(
                HoldName(context), std::chrono::ceil<std::chrono::milliseconds>(due - now),
                [this, action, context, down] { FinishHold(action, context, down); });
        }
    }
    if (stopNow) FinishHold(action, context, press.arrived);
}

void VorlanePlugin::ReleaseToggle(const std::string& context, Clock::time_point at) {
    RegistryHold registry(mRegistryMutex);
    const auto events = mToggleKeyEvents.find(context);
    if (events == mToggleKeyEvents.end()) return;
    events->second.up = at;
    const auto held = mHeldToggles.find(context);
    if (held == mHeldToggles.end() || HeldThrough(registry, context, held->second)) return;
    // Too short: nothing stops. The key goes on saying why for a moment.
    mHeldToggles.erase(held);
    mDeferred.Cancel(HoldName(context));
    ScheduleHoldNotice(context);
}

void VorlanePlugin::ScheduleHoldNotice(const std::string& context) {
    mDeferred.Schedule(NoticeName(context), mOptions.holdNotice, [this, context] {
        try {
            RegistryHold registry(mRegistryMutex);
            ShowHoldTitle(registry, context, false);
        } catch (...) {
            // A title that cannot be sent is lost; the key shows the next one.
        }
    });
}

void VorlanePlugin::ShowHoldTitle(const RegistryHold&, const std::string& context, bool shown) {
    mPainter.SetTitle(shown ? kHoldToStopTitle : "", context);
    if (shown) {
        mHoldTitles.insert(context);
    } else {
        mHoldTitles.erase(context);
    }
}

void VorlanePlugin::ForgetHold(const RegistryHold&, const std::string& context) {
    // A key that leaves while held stops nothing.
    mToggleKeyEvents.erase(context);
    if (mHeldToggles.erase(context) > 0) mDeferred.Cancel(HoldName(context));
}

void VorlanePlugin::FinishHold(const std::string& action, const std::string& context,
                               Clock::time_point down) {
    Press stop;
    {
        RegistryHold registry(mRegistryMutex);
        const auto held = mHeldToggles.find(context);
        if (held != mHeldToggles.end() && held->second == down) mHeldToggles.erase(held);
        if (!HeldThrough(registry, context, down)) return;
    }
    // The stop takes its place among the presses as of the moment the hold was complete.
    stop.action = action;
    stop.context = context;
    stop.arrived = down + mOptions.holdToStop;
    stop.kind = PressQueue::Kind::Switch;
    stop.finishesHold = true;
    mPresses.Submit(std::move(stop));
}

void VorlanePlugin::StopAfterHold(const Press& press) {
    const std::string& action = press.action;
    const std::string& context = press.context;
    {
        // A release read after the hand-over but stamped before the hold was complete.
        RegistryHold registry(mRegistryMutex);
        if (!HeldThrough(registry, context, press.arrived - mOptions.holdToStop)) {
            ScheduleHoldNotice(context);
            return;
        }
    }
    std::optional<ToggleStates> states;
    bool noAnswer = false;
    if (Linked()) {
        HeldBridge held(mBridgeMutex, FirstCallDeadline(press));
        if (held.TimedOut()) return DropLatePress(press);
        if (held && held.IsVorlaneRunning()) states = ReadToggleStates(held);
        if (held.CallWentUnanswered()) states.reset();
        // Someone else may have stopped it during the hold.
        if (states && StateOf(action, *states)) Switch(held, action, false, *states);
        noAnswer = held.ChangeWentUnanswered();
    }
    if (noAnswer || !states) {
        if (noAnswer) {
            ReportFailedPress(context, true, "");
        } else {
            RefusePress(context, "Vorlane could not be reached when the key had been held");
        }
        RegistryHold registry(mRegistryMutex);
        ShowHoldTitle(registry, context, false);
        return;
    }
    PressScope scope(mRegistryMutex, mLedger, 0, true);
    ApplyToggleStates(scope.Registry(), *states);
    RepaintToggleKeys(scope.Registry());
    mPainter.SetImage(ToggleImage(action, StateOf(action, *states)), context);
    ShowHoldTitle(scope.Registry(), context, false);
}
