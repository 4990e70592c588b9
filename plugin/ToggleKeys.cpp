#include "ToggleKeys.h"

#include "ActionIds.h"
#include "BridgeMutex.h"
#include "ESDHostCommands.h"
#include "JsonMembers.h"
#include "PluginServices.h"

namespace {

std::string_view ActionOf(Toggle toggle) {
    switch (toggle) {
        case Toggle::Broadcast:
            return action_ids::kBroadcast;
        case Toggle::Record:
            return action_ids::kRecord;
        case Toggle::AutoLive:
            break;
    }
    return action_ids::kAutoLive;
}

std::string HoldName(const std::string& context) {
    return "hold " + context;
}

std::string NoticeName(const std::string& context) {
    return "hold notice " + context;
}

}  // namespace

ToggleKeys::ToggleKeys(PluginServices& services, Toggle toggle)
    : mServices(services),
      mToggle(toggle),
      mAction(ActionOf(toggle)),
      mRecords(services.registry) {}

std::string ToggleKeys::Picture(bool on) const {
    // Unknown is not off: a key showing "off" for a Vorlane that is gone could hide a
    // broadcast that is still on air, and one showing "on" would claim one that is not.
    if (!mServices.Linked() || !mServices.toggles.Known()) return {};
    return mServices.images.ToggleImage(mToggle, on);
}

void ToggleKeys::StorePress(const std::string& context, const nlohmann::json& settings) {
    MutexLock lock(mServices.registry);
    mRecords.Of(mServices.registry).presses[context] = TogglePress::FromSettings(mToggle, settings);
}

void ToggleKeys::Appear(const std::string& context, const nlohmann::json& payload,
                        const std::string&) {
    nlohmann::json settings;
    ReadObjectMember(payload, "settings", settings);
    StorePress(context, settings);
    {
        MutexLock lock(mServices.registry);
        Records& records = mRecords.Of(mServices.registry);
        records.onScreen.insert(context);
        // A key that left while it said it must be held comes back without that title.
        if (records.holdTitles.count(context) != 0) {
            ShowHoldTitle(mServices.registry, context, false);
        }
        mServices.actions.PaintToggles(mServices.registry);
    }
    mServices.linkThread.Nudge();
}

void ToggleKeys::TakeSettings(const std::string& context, const nlohmann::json& settings,
                              const std::string&) {
    StorePress(context, settings);
}

void ToggleKeys::Disappear(const std::string& context) {
    MutexLock lock(mServices.registry);
    Records& records = mRecords.Of(mServices.registry);
    // A key that leaves while held stops nothing.
    records.events.erase(context);
    if (records.held.erase(context) > 0) mServices.deferred.Cancel(HoldName(context));
    records.onScreen.erase(context);
}

std::optional<ToggleKeys::Press> ToggleKeys::Pressed(Gesture gesture, const std::string& context,
                                                     const nlohmann::json&,
                                                     Clock::time_point arrived) {
    if (gesture != Gesture::KeyDown) return std::nullopt;
    if (HoldsToStop()) {
        MutexLock lock(mServices.registry);
        mRecords.Of(mServices.registry).events[context] = KeyEvents{arrived, std::nullopt};
    }
    // A toggle's press depends on the state the one before it left: never merged.
    return Press::Make(mAction, context, arrived, PressQueue::Kind::Switch);
}

bool ToggleKeys::HeldThrough(Mutex& registry, const std::string& context,
                             Clock::time_point down) const {
    const Records& records = mRecords.Of(registry);
    const auto events = records.events.find(context);
    // A key that went down again since was let go in between.
    if (events == records.events.end() || events->second.down != down) return false;
    return !events->second.up || *events->second.up - down >= mServices.options.holdToStop;
}

void ToggleKeys::Switch(HeldBridge& held, bool on, ToggleStates& states) const {
    switch (mToggle) {
        case Toggle::Broadcast:
            if (on) {
                held.StartBroadcast();
            } else {
                held.StopBroadcast();
            }
            break;
        case Toggle::Record:
            if (on) {
                held.StartRecording();
            } else {
                held.StopRecording();
            }
            break;
        case Toggle::AutoLive:
            held.SetAutoLive(on);
            break;
    }
    states.Set(mToggle, on);
}

void ToggleKeys::CarryOut(const Press& press) {
    if (press.finishesHold) {
        StopAfterHold(press);
    } else {
        PressToggle(press);
    }
}

void ToggleKeys::PressToggle(const Press& press) {
    const std::string& context = press.context;
    if (!mServices.Linked()) return mServices.RefusePress(context, "Vorlane is not linked");
    // A key whose settings never came does what its own action does by default.
    TogglePress rule = TogglePress::FromSettings(mToggle, nlohmann::json::object());
    {
        MutexLock lock(mServices.registry);
        const Records& records = mRecords.Of(mServices.registry);
        const auto found = records.presses.find(context);
        if (found != records.presses.end()) rule = found->second;
    }
    TogglePress::Outcome outcome = TogglePress::Outcome::Nothing;
    std::optional<ToggleStates> states;
    bool noAnswer = false;
    {
        HeldBridge held(mServices.bridge, mServices.FirstCallDeadline(press));
        if (held.TimedOut()) return mServices.DropLatePress(press);
        if (!held) return mServices.RefusePress(context, "Vorlane is not linked");
        // The press acts on Vorlane's real state, not on what the key last showed; a state
        // read that cannot be believed changes nothing.
        if (held.IsVorlaneRunning()) states = mServices.ReadToggleStates(held);
        if (held.CallWentUnanswered()) states.reset();
        if (states) {
            outcome = rule.Decide(states->Of(mToggle));
            if (outcome == TogglePress::Outcome::TurnOn) Switch(held, true, *states);
            if (outcome == TogglePress::Outcome::TurnOff) Switch(held, false, *states);
        }
        // Only a switch may have acted unanswered; a read that went unanswered did nothing.
        noAnswer = held.ChangeWentUnanswered();
    }
    if (noAnswer) return mServices.ReportFailedPress(context, true, "");
    if (!states) {
        return mServices.RefusePress(context, "Vorlane did not answer the read of its state");
    }
    bool stopNow = false;
    {
        PressScope scope(mServices, 0, true);
        mServices.toggles.Apply(*states);
        // Every key of the toggles shows the state the press found or made.
        mServices.actions.PaintToggles(mServices.registry);
        mServices.painter.SetImage(Picture(states->Of(mToggle)), context);
        const bool noticeShown = mServices.deferred.Cancel(NoticeName(context));
        if (outcome != TogglePress::Outcome::HoldToOff) {
            if (noticeShown) ShowHoldTitle(mServices.registry, context, false);
            return;
        }
        ShowHoldTitle(mServices.registry, context, true);
        if (!HeldThrough(mServices.registry, context, press.arrived)) {
            // Let go before the hold time was up: too short.
            ScheduleHoldNotice(context);
            return;
        }
        const Clock::time_point due = press.arrived + mServices.options.holdToStop;
        const Clock::time_point now = Clock::now();
        if (due <= now) {
            // The press waited for its turn through the whole hold.
            stopNow = true;
        } else {
            mRecords.Of(mServices.registry).held[context] = press.arrived;
            const Clock::time_point down = press.arrived;
            mServices.deferred.Schedule(HoldName(context),
                                        std::chrono::ceil<std::chrono::milliseconds>(due - now),
                                        [this, context, down] { FinishHold(context, down); });
        }
    }
    if (stopNow) FinishHold(context, press.arrived);
}

void ToggleKeys::Released(const std::string& context, Clock::time_point arrived) {
    if (!HoldsToStop()) return;
    MutexLock lock(mServices.registry);
    Records& records = mRecords.Of(mServices.registry);
    const auto events = records.events.find(context);
    if (events == records.events.end()) return;
    events->second.up = arrived;
    const auto held = records.held.find(context);
    if (held == records.held.end() || HeldThrough(mServices.registry, context, held->second)) {
        return;
    }
    // Too short: nothing stops. The key goes on saying why for a moment.
    records.held.erase(held);
    mServices.deferred.Cancel(HoldName(context));
    ScheduleHoldNotice(context);
}

void ToggleKeys::ScheduleHoldNotice(const std::string& context) {
    mServices.deferred.Schedule(NoticeName(context), mServices.options.holdNotice, [this, context] {
        try {
            MutexLock lock(mServices.registry);
            ShowHoldTitle(mServices.registry, context, false);
        } catch (...) {
            // A title that cannot be sent is lost; the key shows the next one.
        }
    });
}

void ToggleKeys::ShowHoldTitle(Mutex& registry, const std::string& context, bool shown) {
    mServices.painter.SetTitle(shown ? kHoldToStopTitle : "", context);
    Records& records = mRecords.Of(registry);
    if (shown) {
        records.holdTitles.insert(context);
    } else {
        records.holdTitles.erase(context);
    }
}

void ToggleKeys::FinishHold(const std::string& context, Clock::time_point down) {
    {
        MutexLock lock(mServices.registry);
        Records& records = mRecords.Of(mServices.registry);
        const auto held = records.held.find(context);
        if (held != records.held.end() && held->second == down) records.held.erase(held);
        if (!HeldThrough(mServices.registry, context, down)) return;
    }
    // The stop takes its place among the presses as of the moment the hold was complete.
    Press stop = Press::Make(mAction, context, down + mServices.options.holdToStop,
                             PressQueue::Kind::Switch);
    stop.finishesHold = true;
    mServices.SubmitPress(std::move(stop));
}

void ToggleKeys::StopAfterHold(const Press& press) {
    const std::string& context = press.context;
    {
        // A release read after the hand-over but stamped before the hold was complete.
        MutexLock lock(mServices.registry);
        if (!HeldThrough(mServices.registry, context,
                         press.arrived - mServices.options.holdToStop)) {
            ScheduleHoldNotice(context);
            return;
        }
    }
    std::optional<ToggleStates> states;
    bool noAnswer = false;
    if (mServices.Linked()) {
        HeldBridge held(mServices.bridge, mServices.FirstCallDeadline(press));
        if (held.TimedOut()) return mServices.DropLatePress(press);
        if (held && held.IsVorlaneRunning()) states = mServices.ReadToggleStates(held);
        if (held.CallWentUnanswered()) states.reset();
        // Someone else may have stopped it during the hold.
        if (states && states->Of(mToggle)) Switch(held, false, *states);
        noAnswer = held.ChangeWentUnanswered();
    }
    if (noAnswer || !states) {
        if (noAnswer) {
            mServices.ReportFailedPress(context, true, "");
        } else {
            mServices.RefusePress(context,
                                  "Vorlane could not be reached when the key had been held");
        }
        MutexLock lock(mServices.registry);
        ShowHoldTitle(mServices.registry, context, false);
        return;
    }
    PressScope scope(mServices, 0, true);
    mServices.toggles.Apply(*states);
    mServices.actions.PaintToggles(mServices.registry);
    mServices.painter.SetImage(Picture(states->Of(mToggle)), context);
    ShowHoldTitle(mServices.registry, context, false);
}

void ToggleKeys::DroppedLate(const Press& press) {
    if (!press.finishesHold) return;
    MutexLock lock(mServices.registry);
    ShowHoldTitle(mServices.registry, press.context, false);
}

void ToggleKeys::PaintToggles(Mutex& registry) {
    const std::string picture = Picture(mServices.toggles.Of(mToggle));
    for (const std::string& context : mRecords.Of(registry).onScreen) {
        mServices.painter.SetImage(picture, context);
    }
}

void ToggleKeys::PaintAgain(Mutex& registry, const std::string& context) {
    if (mRecords.Of(registry).onScreen.count(context) == 0) return;
    mServices.painter.SetImage(Picture(mServices.toggles.Of(mToggle)), context);
}
