// Layer dials: browse a layer's shots by turning, put the browsed shot into preview by
// pushing, take the preview live by tapping the strip. The dial's rules are LayerDial's;
// here they meet Vorlane, the catalogue and the host.
//
// Every dial is kept under mRegistryMutex with the keys, and painted under it, so the
// strip's updates go out in the order of the changes they show, as the keys' pictures do.
#include "ActionIds.h"
#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "JsonMembers.h"
#include "SettingsFormat.h"
#include "VorlanePlugin.h"

namespace {

std::string RestName(const std::string& context) {
    return "dial rest " + context;
}

/// What each gesture does, for the host to show beside the dial.
const nlohmann::json kTriggerDescriptions = {{"rotate", "Browse the layer's shots"},
                                             {"push", "Put the shot into preview"},
                                             {"touch", "Go: every layer's preview goes live"},
                                             {"longTouch", "Nothing"}};

}  // namespace

void VorlanePlugin::DialAppeared(const std::string& context, const nlohmann::json& payload) {
    nlohmann::json settings;
    ReadObjectMember(payload, "settings", settings);
    mHost.SetTriggerDescription(kTriggerDescriptions, context);
    RegistryHold registry(mRegistryMutex);
    auto [entry, added] =
        mLayerDials.insert_or_assign(context, LayerDial(LayerDial::LayerFromSettings(settings)));
    FillDial(registry, entry->second);
    PaintDial(registry, context, entry->second);
    mPollingThread.Nudge();
}

void VorlanePlugin::DialSettings(const std::string& context, const nlohmann::json& settings) {
    RegistryHold registry(mRegistryMutex);
    const auto found = mLayerDials.find(context);
    if (found == mLayerDials.end()) return;
    LayerDial& dial = found->second;
    dial.SetLayer(LayerDial::LayerFromSettings(settings));
    // The host may have drawn the strip afresh with the new settings.
    dial.ForgetSent();
    FillDial(registry, dial);
    PaintDial(registry, context, dial);
    mPollingThread.Nudge();
}

void VorlanePlugin::DialDisappeared(const std::string& context) {
    mDeferred.Cancel(RestName(context));
    RegistryHold registry(mRegistryMutex);
    mLayerDials.erase(context);
}

void VorlanePlugin::DialRotate(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string&) {
    if (action != action_ids::kLayerDial || !Linked()) return;
    const auto ticks = payload.is_object() ? payload.find("ticks") : payload.end();
    if (!payload.is_object() || ticks == payload.end() || !ticks->is_number_integer()) return;
    RegistryHold registry(mRegistryMutex);
    const auto found = mLayerDials.find(context);
    if (found == mLayerDials.end()) return;
    // A turn of thousands of ticks is a turn to the end, nothing more.
    const int clamped =
        static_cast<int>(std::clamp<std::int64_t>(ticks->get<std::int64_t>(), -1000, 1000));
    if (!found->second.Browsing() && IsLayer(found->second.Layer())) {
        // The dial starts to browse: the next read gets the layer's whole list, current.
        mWholeLayerWanted[LayerSlot(found->second.Layer())] = true;
        mPollingThread.Nudge();
    }
    found->second.Turn(clamped);
    PaintDial(registry, context, found->second);
    mDeferred.Schedule(RestName(context), mOptions.dialRest,
                       [this, context] { RestDial(context); });
}

void VorlanePlugin::DialDown(const std::string& action, const std::string& context,
                             const nlohmann::json&, const std::string&) {
    Press press;
    press.arrived = Clock::now();
    if (action != action_ids::kLayerDial || !Linked()) return;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mLayerDials.find(context);
        if (found == mLayerDials.end()) return;
        const LayerDial& dial = found->second;
        const std::optional<std::size_t> position = dial.StandsOn();
        // Positions beyond what a shot key can address are beyond what Vorlane holds too.
        if (!position || *position > 127) return;
        // The push takes the shot the strip shows now, wherever it sits when its turn comes.
        press.layer = dial.Layer();
        press.position = *position;
        press.shotId = dial.IdAt(*position);
        press.shotName = dial.NameAt(*position);
    }
    press.action = action;
    press.context = context;
    press.kind = PressQueue::Kind::Selection;
    press.sameness = "push " + std::to_string(press.shotId);
    mPresses.Submit(std::move(press));
}

void VorlanePlugin::PressDialPush(const Press& press) {
    const std::string& context = press.context;
    if (!Linked()) return;
    std::int8_t index = -1;
    PressOutcome outcome = PressOutcome::Failed;
    bool noAnswer = false;
    bool readUnanswered = false;
    {
        HeldBridge held(mBridgeMutex, FirstCallDeadline(press));
        if (held.TimedOut()) return DropLatePress(press);
        if (!held || !Linked()) return;
        if (held.SwitchLayer(press.layer)) {
            // Still where the strip showed it, or moved on its layer, or gone.
            int shotId = held.GetShotIDByIndex(static_cast<int>(press.position) + 1);
            if (shotId == press.shotId) {
                index = static_cast<std::int8_t>(press.position);
            } else if (!press.shotName.empty() && press.shotId > 0) {
                // Vorlane knows every layer's first shot as "Clear Layer".
                const std::string name =
                    IsClearLayerName(press.shotName) ? "Clear Layer" : press.shotName;
                shotId = held.GetShotIDByName(name);
            }
            outcome = shotId != press.shotId || press.shotId <= 0 ? PressOutcome::NotListed
                      : held.SetActiveShot(press.shotId)          ? PressOutcome::Done
                                                                  : PressOutcome::Failed;
        }
        noAnswer = held.ChangeWentUnanswered();
        readUnanswered = held.CallWentUnanswered();
    }
    if (noAnswer) return ReportFailedPress(context, true, "");
    // A read that went unanswered changed nothing, and says nothing of the shot's place.
    if (readUnanswered && outcome != PressOutcome::Done) {
        return RefusePress(context, kNoAnswerToRead);
    }
    if (outcome == PressOutcome::Failed) {
        return ReportFailedPress(context, false, "Vorlane did not carry out the call");
    }
    if (outcome == PressOutcome::NotListed) {
        RefusePress(context, "the shot \"" + press.shotName + "\" is no longer on layer " +
                                 std::to_string(press.layer));
        {
            // The strip follows Vorlane again: back to rest now, and read afresh at once.
            mDeferred.Cancel(RestName(context));
            RegistryHold registry(mRegistryMutex);
            const auto found = mLayerDials.find(context);
            if (found != mLayerDials.end()) {
                found->second.Rest();
                FillDial(registry, found->second);
                PaintDial(registry, context, found->second);
            }
        }
        mPollingThread.Nudge();
        return;
    }
    if (index < 0) {
        const std::optional<std::uint8_t> position =
            mCatalogue.PositionOf(press.layer, press.shotId);
        if (position) index = static_cast<std::int8_t>(*position);
    }
    mDeferred.Cancel(RestName(context));
    PressScope scope(mRegistryMutex, mLedger, PressScope::LayerBit(press.layer), false);
    MarkShotSelected(scope.Registry(), press.layer, index, press.shotId, context);
    // The pushed shot is in preview now, which is where a dial at rest stands.
    const auto found = mLayerDials.find(context);
    if (found != mLayerDials.end()) found->second.Rest();
    RepaintShotKeys(scope.Registry());
    RepaintDials(scope.Registry());
}

void VorlanePlugin::DialUp(const std::string&, const std::string&, const nlohmann::json&,
                           const std::string&) {}

void VorlanePlugin::TouchTap(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string&) {
    Press press;
    press.arrived = Clock::now();
    // While Vorlane is not linked the strip says so, and a tap does nothing, as a push does.
    if (action != action_ids::kLayerDial || !Linked()) return;
    // A long touch is easily made by mistake while reaching for a dial: it does nothing.
    if (ReadBoolMember(payload, "hold")) return;
    press.action = action_ids::kGo;
    press.context = context;
    press.kind = PressQueue::Kind::Take;
    press.sameness = "go";
    mPresses.Submit(std::move(press));
}

void VorlanePlugin::RestDial(const std::string& context) {
    RegistryHold registry(mRegistryMutex);
    const auto found = mLayerDials.find(context);
    if (found == mLayerDials.end()) return;
    found->second.Rest();
    PaintDial(registry, context, found->second);
}

void VorlanePlugin::FillDial(const RegistryHold&, LayerDial& dial) {
    dial.SetLinked(Linked());
    std::vector<std::string> names;
    std::vector<int> ids;
    std::optional<std::size_t> preview;
    std::optional<std::size_t> live;
    for (const ShotEntry& shot : mCatalogue.LayerShots(dial.Layer())) {
        if (shot.preview && !preview) preview = names.size();
        if (shot.live && !live) live = names.size();
        names.push_back(shot.name);
        ids.push_back(shot.shotId);
    }
    dial.SetShots(std::move(names), preview, live, std::move(ids));
}

void VorlanePlugin::PaintDial(const RegistryHold&, const std::string& context, LayerDial& dial) {
    const nlohmann::json changes = dial.Changes();
    if (changes.empty()) return;
    try {
        mHost.SetFeedback(changes, context);
    } catch (...) {
        // Not sent, so not remembered: the next paint sends the whole strip again.
        dial.ForgetSent();
        throw;
    }
}

void VorlanePlugin::RefreshDials(const RegistryHold& registry,
                                 const std::array<PressLedger::Mark, kLayerCount>& layerMarks) {
    for (auto& [context, dial] : mLayerDials) {
        const std::uint8_t layer = dial.Layer();
        if (IsLayer(layer) && mLedger.LayerPressedSince(layerMarks[LayerSlot(layer)], layer)) {
            dial.SetLinked(Linked());
        } else {
            FillDial(registry, dial);
        }
        PaintDial(registry, context, dial);
    }
}

void VorlanePlugin::RepaintDials(const RegistryHold& registry) {
    for (auto& [context, dial] : mLayerDials) {
        dial.SetLinked(Linked());
        PaintDial(registry, context, dial);
    }
}
