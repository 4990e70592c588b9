// Broadcast, record and auto-live keys: what a press does follows the key's settings
// (TogglePress), and a stop of broadcasting or recording may wait for the key to be held.
//
// A held stop runs on the deferred-call thread, not on the event thread: it must happen
// when the hold time is up, while the key is still down, without waiting for the release
// or for any other event.
#include "ActionIds.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

namespace {

std::string HoldName(const std::string& context) {
    return "hold " + context;
}

std::string NoticeName(const std::string& context) {
    return "hold notice " + context;
}

/// Turns the toggle of `action` on or off through `bridge`, and notes it in `states`.
template <typename States>
void Switch(VorlaneBridge& bridge, const std::string& action, bool on, States& states) {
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

void VorlanePlugin::PressToggle(const std::string& action, const std::string& context) {
    TogglePress press;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mTogglePresses.find(context);
        if (found != mTogglePresses.end()) press = found->second;
    }
    ToggleStates states;
    TogglePress::Outcome outcome = TogglePress::Outcome::Nothing;
    {
        std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
        if (!mBridge) return;
        // The press acts on Vorlane's real state, not on what the key last showed.
        const std::optional<ToggleStates> read = ReadToggleStates(*mBridge);
        if (!read) return;
        states = *read;
        outcome = press.Decide(StateOf(action, states));
        if (outcome == TogglePress::Outcome::TurnOn) Switch(*mBridge, action, true, states);
        if (outcome == TogglePress::Outcome::TurnOff) Switch(*mBridge, action, false, states);
    }
    RegistryHold registry(mRegistryMutex);
    ++mKeyStateChanges;
    ApplyToggleStates(registry, states);
    // Only the pressed key changes now; the others follow at the next polling cycle.
    mPainter.SetImage(ToggleImage(action, StateOf(action, states)), context);
    const bool noticeShown = mDeferred.Cancel(NoticeName(context));
    if (outcome != TogglePress::Outcome::HoldToOff) {
        if (noticeShown) mPainter.SetTitle("", context);
        return;
    }
    mHeldToggles.insert(context);
    mPainter.SetTitle(kHoldToStopTitle, context);
    mDeferred.Schedule(HoldName(context), mOptions.holdToStop,
                       [this, action, context] { FinishHold(action, context); });
}

void VorlanePlugin::ReleaseToggle(const std::string& context) {
    RegistryHold registry(mRegistryMutex);
    if (mHeldToggles.erase(context) == 0) return;
    // Too short: nothing stopped. The key goes on saying why for a moment.
    mDeferred.Cancel(HoldName(context));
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
    if (mHeldToggles.erase(context) > 0) mDeferred.Cancel(HoldName(context));
}

void VorlanePlugin::FinishHold(const std::string& action, const std::string& context) {
    {
        RegistryHold registry(mRegistryMutex);
        if (mHeldToggles.erase(context) == 0) return;
    }
    ToggleStates states;
    bool stopped = false;
    if (mVorlaneReady) {
        std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
        const std::optional<ToggleStates> read =
            mBridge ? ReadToggleStates(*mBridge) : std::nullopt;
        if (read) {
            states = *read;
            // Someone else may have stopped it during the hold.
            if (StateOf(action, states)) Switch(*mBridge, action, false, states);
            stopped = true;
        }
    }
    RegistryHold registry(mRegistryMutex);
    if (stopped) {
        ++mKeyStateChanges;
        ApplyToggleStates(registry, states);
        mPainter.SetImage(ToggleImage(action, false), context);
    }
    mPainter.SetTitle("", context);
}
