// Key presses: activate shots, take the preview live, switch the three toggles (whose
// own rules are in VorlanePluginToggles.cpp), and the press path that carries every input
// that acts on Vorlane.
//
// The event thread only stamps and hands over (PressQueue); the press thread carries the
// presses out here, one at a time, in the order they arrived. A press gives up at its first
// call that fails and never goes on after it (no late, partial multishot); a press that
// cannot act shows the host's alert on its key, and the log says why. A call that Vorlane
// did not answer within the call time-out is not a call that failed: Vorlane may have
// carried it out, so the log says so and the link thread reads Vorlane's state at once.
// Nothing is sent to the host while the bridge lock is held.
#include <vector>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "VorlanePlugin.h"

namespace {

/// How long a multishot's later layers may wait for the bridge lock: a link thread that
/// holds it longer is stuck in a call.
constexpr std::chrono::milliseconds kShortLockWait{200};

bool IsToggle(const std::string& action) {
    return action == action_ids::kBroadcast || action == action_ids::kRecord ||
           action == action_ids::kAutoLive;
}

}  // namespace

void VorlanePlugin::KeyDown(const std::string& action, const std::string& context,
                            const nlohmann::json&, const std::string&) {
    Press press;
    press.arrived = Clock::now();
    if (action == action_ids::kGo) {
        press.kind = PressQueue::Kind::Take;
        press.sameness = "go";
    } else if (IsToggle(action)) {
        // A toggle's press depends on the state the one before it left: never merged.
        press.kind = PressQueue::Kind::Switch;
        NoteToggleDown(action, context, press.arrived);
    } else if (action == action_ids::kShot || action == action_ids::kMultiShot) {
        press.kind = PressQueue::Kind::Selection;
        press.sameness = "select";
    } else {
        return;
    }
    press.action = action;
    press.context = context;
    mPresses.Submit(std::move(press));
}

void VorlanePlugin::CarryOutPress(const Press& press) {
    const std::string& action = press.action;
    if (action == action_ids::kGo) {
        PressGo(press);
    } else if (press.finishesHold) {
        StopAfterHold(press);
    } else if (IsToggle(action)) {
        PressToggle(press);
    } else if (action == action_ids::kShot) {
        PressShot(press);
    } else if (action == action_ids::kMultiShot) {
        PressMultiShot(press);
    } else if (action == action_ids::kLayerDial) {
        PressDialPush(press);
    }
}

void VorlanePlugin::DropLatePress(const Press& press) {
    RefusePress(press.context, "it could not reach Vorlane within " +
                                   std::to_string(mOptions.allowedPressWait.count()) +
                                   " ms of its arrival and was dropped");
    if (press.finishesHold) {
        RegistryHold registry(mRegistryMutex);
        ShowHoldTitle(registry, press.context, false);
    }
}

void VorlanePlugin::RefuseFloodedPress(const Press& press) {
    RefusePress(press.context, std::to_string(PressQueue::kMaxWaiting) +
                                   " presses were already waiting for Vorlane");
}

void VorlanePlugin::RefusePress(const std::string& context, const std::string& why) {
    try {
        mHost.ShowAlert(context);
    } catch (...) {
        // An alert that cannot be sent is lost like any command; the log line still goes.
    }
    LogQuietly("Key press did nothing: " + why);
}

void VorlanePlugin::ReportFailedPress(const std::string& context, bool noAnswer,
                                      const std::string& why) {
    if (!noAnswer) {
        RefusePress(context, why);
        return;
    }
    LogQuietly(kNoAnswerInTime);
    // The next read starts now rather than at the end of the link thread's sleep, so the
    // keys show what Vorlane did within one read.
    mPollingThread.Nudge();
}

void VorlanePlugin::PressGo(const Press& press) {
    bool noAnswer = false;
    {
        HeldBridge held(mBridgeMutex, FirstCallDeadline(press));
        if (held.TimedOut()) return DropLatePress(press);
        if (!held || !Linked()) return RefusePress(press.context, "Vorlane is not linked");
        held.Go();
        noAnswer = held.CallWentUnanswered();
    }
    if (noAnswer) return ReportFailedPress(press.context, true, "");
    // Whatever was in preview is live now; nothing else is.
    PressScope scope(mRegistryMutex, mLedger, PressScope::kAllLayers, false);
    for (auto& [shotContext, shot] : mShotActions) shot->live = shot->preview;
    for (auto& [dialContext, dial] : mLayerDials) dial.TookLive();
    NoteTaken();
    RepaintShotKeys(scope.Registry());
    RepaintDials(scope.Registry());
}

void VorlanePlugin::PressShot(const Press& press) {
    const std::string& context = press.context;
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
    if (!shot.mapped) return RefusePress(context, "Vorlane does not list the key's shot");
    // A key that follows a name looks its shot up when pressed, so it puts its own shot on
    // air even when the catalogue is a cycle old.
    const std::string name = shot.FollowsName() && !IsClearLayerName(shot.name) ? shot.name : "";
    std::int8_t index = shot.index;
    std::int32_t shotId = 0;
    CallsEnded ended;
    {
        HeldBridge held(mBridgeMutex, FirstCallDeadline(press));
        if (held.TimedOut()) return DropLatePress(press);
        if (!held) return RefusePress(context, "Vorlane is not linked");
        ended.outcome = ActivateShot(held, shot.layer, index, name, shotId);
        ended.noAnswer = held.ChangeWentUnanswered();
        ended.readUnanswered = held.CallWentUnanswered();
    }
    if (ended.noAnswer) return ReportFailedPress(context, true, "");
    // A read that went unanswered changed nothing: the press did nothing, and says so.
    if (ended.readUnanswered && ended.outcome != PressOutcome::Done) {
        return RefusePress(context, kNoAnswerToRead);
    }
    if (ended.outcome == PressOutcome::Failed) {
        return ReportFailedPress(context, false, "Vorlane did not carry out the call");
    }
    if (ended.outcome == PressOutcome::NotListed) {
        return RefusePress(context, "Vorlane no longer lists the shot \"" + name + "\"");
    }
    PressScope scope(mRegistryMutex, mLedger, PressScope::LayerBit(shot.layer), false);
    MarkShotSelected(scope.Registry(), shot.layer, index, shotId, context);
    RepaintShotKeys(scope.Registry());
    RepaintDials(scope.Registry());
}

void VorlanePlugin::PressMultiShot(const Press& press) {
    const std::string& context = press.context;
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
    bool noAnswer = false;
    bool readUnanswered = false;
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
                            first ? FirstCallDeadline(press) : Clock::now() + kShortLockWait);
            if (held.TimedOut() && first) return DropLatePress(press);
            if (!held) {
                failure = "Vorlane did not answer in time";
                break;
            }
            outcome = ActivateShot(held, shot.layer, index, name, shotId);
            noAnswer = held.ChangeWentUnanswered();
            readUnanswered = held.CallWentUnanswered() && !noAnswer;
        }
        first = false;
        if (outcome != PressOutcome::Done || noAnswer) {
            failure = readUnanswered ? kNoAnswerToRead
                      : outcome == PressOutcome::NotListed
                          ? "Vorlane no longer lists the shot \"" + name + "\""
                          : "Vorlane did not carry out the call";
            break;
        }
        activated.push_back({shot.layer, index, shotId});
    }
    unsigned layers = 0;
    for (const Activated& shot : activated) layers |= PressScope::LayerBit(shot.layer);
    {
        PressScope scope(mRegistryMutex, mLedger, layers, false);
        for (const Activated& shot : activated) {
            MarkShotSelected(scope.Registry(), shot.layer, shot.index, shot.shotId, context);
        }
        RepaintShotKeys(scope.Registry());
        RepaintDials(scope.Registry());
    }
    if (!failure.empty()) ReportFailedPress(context, noAnswer, failure);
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
