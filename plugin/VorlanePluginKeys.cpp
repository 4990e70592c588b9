// Key presses: activate shots, take the preview live, switch the three toggles (whose
// own rules are in VorlanePluginToggles.cpp).
//
// The event thread carries a press out itself while Vorlane answers quickly and no press
// waits, and otherwise hands it to the press thread (PressQueue), which carries it out
// here too. A press gives up at its first call that fails and never goes on after it (no
// late, partial multishot); a press that cannot act shows the host's alert on its key, and
// the log says why. Nothing is sent to the host while the bridge lock is held.
#include <vector>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "VorlanePlugin.h"

namespace {

/// How long a multishot's later layers, or a press on the event thread, may wait for the
/// bridge lock: a link thread that holds it longer is stuck in a call.
constexpr std::chrono::milliseconds kShortLockWait{200};

}  // namespace

void VorlanePlugin::KeyDown(const std::string& action, const std::string& context,
                            const nlohmann::json&, const std::string&) {
    NoteToggleDown(action, context);
    const PressQueue::Press press{action, context, PressQueue::Clock::now()};
    if (mPresses.TryTakeTurn()) {
        // Vorlane answers quickly and nothing waits: carried out here, the shortest way.
        // Should the link thread hold the bridge lock longer than a moment (a call that
        // hangs), the press goes to the press thread rather than hold up the host.
        PressTurn turn{std::min(press.arrived + mOptions.allowedPressWait,
                                PressQueue::Clock::now() + kShortLockWait),
                       true};
        bool done = true;
        try {
            done = CarryOutPress(press, turn);
        } catch (...) {
            mPresses.EndTurn(PressQueue::Clock::now() - press.arrived);
            throw;
        }
        mPresses.EndTurn(PressQueue::Clock::now() - press.arrived);
        if (done) return;
    }
    mPresses.Submit(press);
}

void VorlanePlugin::CarryOutQueuedPress(const PressQueue::Press& press) {
    CarryOutPress(press, PressTurn{press.arrived + mOptions.allowedPressWait, false});
}

bool VorlanePlugin::CarryOutPress(const PressQueue::Press& press, const PressTurn& turn) {
    const std::string& action = press.action;
    if (action == action_ids::kGo) return PressGo(press.context, turn);
    if (action == action_ids::kBroadcast || action == action_ids::kRecord ||
        action == action_ids::kAutoLive) {
        return PressToggle(action, press.context, turn);
    }
    if (action == action_ids::kShot) return PressShot(press.context, turn);
    if (action == action_ids::kMultiShot) return PressMultiShot(press.context, turn);
    return true;
}

bool VorlanePlugin::LockTimedOut(const PressTurn& turn, const std::string& context) {
    if (turn.onEventThread) return false;
    RefuseLatePress(context);
    return true;
}

void VorlanePlugin::DropLatePress(const PressQueue::Press& press) {
    RefuseLatePress(press.context);
}

void VorlanePlugin::RefuseLatePress(const std::string& context) {
    RefusePress(context, "it could not reach Vorlane within " +
                             std::to_string(mOptions.allowedPressWait.count()) +
                             " ms of its arrival and was dropped");
}

bool VorlanePlugin::RefusePress(const std::string& context, const std::string& why) {
    try {
        mHost.ShowAlert(context);
    } catch (...) {
        // An alert that cannot be sent is lost like any command; the log line still goes.
    }
    LogQuietly("Key press did nothing: " + why);
    return true;
}

bool VorlanePlugin::PressGo(const std::string& context, const PressTurn& turn) {
    {
        HeldBridge held(mBridgeMutex, turn.lockDeadline);
        if (held.TimedOut()) return LockTimedOut(turn, context);
        if (!held || !Linked()) return RefusePress(context, "Vorlane is not linked");
        held.Go();
    }
    // Whatever was in preview is live now; nothing else is.
    PressScope press(mRegistryMutex, mLedger, PressScope::kAllLayers, false);
    for (auto& [shotContext, shot] : mShotActions) shot->live = shot->preview;
    for (auto& [dialContext, dial] : mLayerDials) dial.TookLive();
    NoteTaken();
    RepaintShotKeys(press.Registry());
    RepaintDials(press.Registry());
    return true;
}

bool VorlanePlugin::PressShot(const std::string& context, const PressTurn& turn) {
    Shot shot;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mShotActions.find(context);
        if (found == mShotActions.end()) {
            return RefusePress(context, "the shot key has no shot chosen yet");
        }
        shot = *found->second;
    }
    if (!Linked()) return RefusePress(context, "Vorlane is not linked");
    if (!shot.mapped) {
        return RefusePress(context, "Vorlane does not list the key's shot");
    }
    // A key that follows a name looks its shot up when pressed, so it puts its own shot on
    // air even when the catalogue is a cycle old.
    const std::string name = shot.FollowsName() && !IsClearLayerName(shot.name) ? shot.name : "";
    std::int8_t index = shot.index;
    std::int32_t shotId = 0;
    PressOutcome outcome = PressOutcome::Failed;
    {
        HeldBridge held(mBridgeMutex, turn.lockDeadline);
        if (held.TimedOut()) return LockTimedOut(turn, context);
        if (!held) return RefusePress(context, "Vorlane is not linked");
        outcome = ActivateShot(held, shot.layer, index, name, shotId);
    }
    if (outcome == PressOutcome::NotListed) {
        return RefusePress(context, "Vorlane no longer lists the shot \"" + name + "\"");
    }
    if (outcome == PressOutcome::Failed) {
        return RefusePress(context, "Vorlane did not carry out the call");
    }
    PressScope press(mRegistryMutex, mLedger, PressScope::LayerBit(shot.layer), false);
    MarkShotSelected(press.Registry(), shot.layer, index, shotId, context);
    RepaintShotKeys(press.Registry());
    RepaintDials(press.Registry());
    return true;
}

bool VorlanePlugin::PressMultiShot(const std::string& context, const PressTurn& turn) {
    std::vector<Shot> shots;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mMultiShotActions.find(context);
        if (found == mMultiShotActions.end()) {
            return RefusePress(context, "the multishot key has no shots chosen yet");
        }
        for (const SharedShot& shot : found->second) shots.push_back(*shot);
    }
    if (!Linked()) return RefusePress(context, "Vorlane is not linked");
    struct Activated {
        std::uint8_t layer;
        std::int8_t index;
        std::int32_t shotId;
    };
    std::vector<Activated> activated;
    std::string failure;
    bool first = true;
    for (const Shot& shot : shots) {
        if (shot.index == -1 || !shot.mapped) continue;
        // The link is checked before each layer: a press never goes on after a loss.
        if (!Linked()) {
            failure = "Vorlane was lost during the press";
            break;
        }
        const std::string name =
            shot.FollowsName() && ClearLayerNumber(shot.name) != shot.layer ? shot.name : "";
        std::int8_t index = shot.index;
        std::int32_t shotId = 0;
        PressOutcome outcome = PressOutcome::Failed;
        {
            // One locked group per layer, so the link thread may run between layers.
            HeldBridge held(mBridgeMutex,
                            first ? turn.lockDeadline : PressQueue::Clock::now() + kShortLockWait);
            if (held.TimedOut() && first) return LockTimedOut(turn, context);
            if (!held) {
                failure = "Vorlane did not answer in time";
                break;
            }
            outcome = ActivateShot(held, shot.layer, index, name, shotId);
        }
        first = false;
        if (outcome != PressOutcome::Done) {
            failure = outcome == PressOutcome::NotListed
                          ? "Vorlane no longer lists the shot \"" + name + "\""
                          : "Vorlane did not carry out the call";
            break;
        }
        activated.push_back({shot.layer, index, shotId});
    }
    unsigned layers = 0;
    for (const Activated& shot : activated) layers |= PressScope::LayerBit(shot.layer);
    {
        PressScope press(mRegistryMutex, mLedger, layers, false);
        for (const Activated& shot : activated) {
            MarkShotSelected(press.Registry(), shot.layer, shot.index, shot.shotId, context);
        }
        RepaintShotKeys(press.Registry());
        RepaintDials(press.Registry());
    }
    if (!failure.empty()) RefusePress(context, failure);
    return true;
}

VorlanePlugin::PressOutcome VorlanePlugin::ActivateShot(HeldBridge& held, std::uint8_t layer,
                                                        std::int8_t& index, const std::string& name,
                                                        std::int32_t& shotId) {
    if (!held.SwitchLayer(layer)) return PressOutcome::Failed;
    shotId = name.empty() ? held.GetShotIDByIndex(index + 1) : held.GetShotIDByName(name);
    if (shotId <= 0) return name.empty() ? PressOutcome::Failed : PressOutcome::NotListed;
    if (!held.SetActiveShot(shotId)) return PressOutcome::Failed;
    if (!name.empty()) {
        // Where the shot sits as far as the catalogue knows; a shot it has not read yet
        // is marked on the pressed key alone until the next read.
        const std::optional<std::uint8_t> position = mCatalogue.PositionOf(layer, shotId);
        index = position ? static_cast<std::int8_t>(*position) : std::int8_t{-1};
    }
    return PressOutcome::Done;
}

void VorlanePlugin::MarkShotSelected(const RegistryHold&, std::uint8_t layer, std::int8_t index,
                                     std::int32_t shotId, const std::string& context) {
    const bool autoLive = mIsAutoLive;
    NoteShotSelected(layer, index, shotId);
    for (auto& [shotContext, shot] : mShotActions) {
        if (shotContext == context) {
            shot->preview = true;
            if (autoLive) shot->live = true;
        } else if (shot->layer == layer) {
            shot->preview = index >= 0 && shot->index == index;
            if (autoLive) shot->live = index >= 0 && shot->index == index;
        }
    }
    for (auto& [dialContext, dial] : mLayerDials) {
        if (dial.Layer() == layer && index >= 0) {
            dial.MarkSelected(static_cast<std::size_t>(index), autoLive);
        }
    }
}
