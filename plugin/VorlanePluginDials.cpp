// Layer dials: browse a layer's shots by turning, put the browsed shot into preview by
// pushing, take the preview live by tapping the strip. The dial's rules are LayerDial's;
// here they meet Vorlane, the catalogue and the host.
//
// Every dial is kept under mRegistryMutex with the keys, and painted under it, so the
// strip's updates go out in the order of the changes they show, as the keys' pictures do.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "JsonMembers.h"
#include "SettingsFormat.h"
#include "VorlanePlugin.h"

namespace {

/// As long as a key press on the event thread may wait for the bridge lock.
constexpr std::chrono::milliseconds kPushLockWait{200};

std::string RestName(const std::string& context) {
    return "dial rest " + context;
}

/// What each gesture does, for the host to show beside the dial.
const nlohmann::json kTriggerDescriptions = {{"rotate", "Browse the layer's shots"},
                                             {"push", "Put the shot into preview"},
                                             {"touch", "Go: take the preview live"},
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
    if (action != action_ids::kLayerDial || !Linked()) return;
    std::uint8_t layer = 0;
    std::optional<std::size_t> position;
    {
        RegistryHold registry(mRegistryMutex);
        const auto found = mLayerDials.find(context);
        if (found == mLayerDials.end()) return;
        layer = found->second.Layer();
        position = found->second.StandsOn();
    }
    // Positions beyond what a shot key can address are beyond what Vorlane holds too.
    if (!position || *position > 127) return;
    auto index = static_cast<std::int8_t>(*position);
    std::int32_t shotId = 0;
    PressOutcome outcome = PressOutcome::Failed;
    {
        // A push waits for the bridge no longer than a key press on this thread would.
        HeldBridge held(mBridgeMutex, BridgeMutex::Clock::now() + kPushLockWait);
        if (held.TimedOut()) {
            RefusePress(context, "Vorlane did not answer in time");
            return;
        }
        if (!held || !Linked()) return;
        outcome = ActivateShot(held, layer, index, "", shotId);
    }
    if (outcome != PressOutcome::Done) {
        RefusePress(context, "Vorlane did not carry out the call");
        return;
    }
    mDeferred.Cancel(RestName(context));
    PressScope press(mRegistryMutex, mLedger, PressScope::LayerBit(layer), false);
    MarkShotSelected(press.Registry(), layer, index, shotId, context);
    // The pushed shot is in preview now, which is where a dial at rest stands.
    const auto found = mLayerDials.find(context);
    if (found != mLayerDials.end()) found->second.Rest();
    RepaintShotKeys(press.Registry());
    RepaintDials(press.Registry());
}

void VorlanePlugin::DialUp(const std::string&, const std::string&, const nlohmann::json&,
                           const std::string&) {}

void VorlanePlugin::TouchTap(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string& device) {
    // While Vorlane is not linked the strip says so, and a tap does nothing, as a push does.
    if (action != action_ids::kLayerDial || !Linked()) return;
    // A long touch is easily made by mistake while reaching for a dial: it does nothing.
    if (ReadBoolMember(payload, "hold")) return;
    KeyDown(std::string(action_ids::kGo), context, payload, device);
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
    std::optional<std::size_t> preview;
    std::optional<std::size_t> live;
    for (const ShotEntry& shot : mCatalogue.LayerShots(dial.Layer())) {
        if (shot.preview && !preview) preview = names.size();
        if (shot.live && !live) live = names.size();
        names.push_back(shot.name);
    }
    dial.SetShots(std::move(names), preview, live);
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
