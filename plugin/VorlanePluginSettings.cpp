// How shot, multishot and toggle keys enter the registry, and how a shot key's
// settings are shown.
#include <array>

#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "JsonMembers.h"
#include "SettingsFormat.h"
#include "VorlanePlugin.h"

namespace {

using action_ids::kAutoLive;
using action_ids::kBroadcast;
using action_ids::kGo;
using action_ids::kLayerDial;
using action_ids::kMultiShot;
using action_ids::kRecord;
using action_ids::kShot;

}  // namespace

void VorlanePlugin::DidReceiveSettings(const std::string& action, const std::string& context,
                                       const nlohmann::json& payload, const std::string& device) {
    if (!MayShow(action, context)) return;
    // The host shows a key afresh with its settings: paint it whole again.
    mPainter.Forget(context);
    nlohmann::json settings;
    if (!ReadObjectMember(payload, "settings", settings)) return;
    if (action == kLayerDial) {
        DialSettings(context, settings);
        return;
    }
    if (action == kBroadcast || action == kRecord || action == kAutoLive) {
        StoreTogglePress(action, context, settings);
        return;
    }
    const std::string mode = ReadStringMember(settings, "mode", "");

    if (action == kShot) {
        const std::string layerText = ReadStringMember(settings, "layer", "");
        const std::string indexText = ReadStringMember(settings, "index", "");
        const std::string name = ReadStringMember(settings, "name", "");
        // Both numbers are converted before anything changes, so a key whose settings
        // are not yet filled in stays unregistered and inert.
        const std::int32_t layer = RequireSettingNumber(layerText);
        const std::int32_t index = RequireSettingNumber(indexText);

        RegistryHold registry(mRegistryMutex);
        // The host sends a key's settings while the key is on screen, so it is watched from
        // now on until it disappears.
        mShownKeys.emplace(context, device);
        SharedShot& entry = mShotActions[context];
        if (!entry) entry = std::make_shared<Shot>();
        Shot& shot = *entry;
        shot.mode = mode;
        shot.layer = StoredLayer(layer);
        shot.index = StoredIndex(index);
        shot.name = name;
        if (IsNameMode(mode)) ResolveShotByName(context, shot);
        // The next read looks at the key's shot at once: polling reads only what keys show.
        mPollingThread.Nudge();

        const std::string title = ShotKeyTitle(shot);
        // First picture: the new selection with the flags as they were, so the key
        // changes at once; the second one below carries the fresh flags.
        mPainter.SetImage(ShotImage(shot), context);
        mPainter.SetTitle(title, context);
        if (ShotExists(shot)) {
            shot.mapped = true;
            shot.preview = IsShotInPreview(shot.layer, static_cast<std::uint8_t>(shot.index));
            shot.live = IsShotLive(shot.layer, static_cast<std::uint8_t>(shot.index));
        } else {
            shot.mapped = false;
            shot.preview = false;
            shot.live = false;
        }
        mPainter.SetImage(ShotImage(shot), context);
        return;
    }

    if (action == kMultiShot) {
        // Element k of every array below describes layer k+1.
        std::array<std::int32_t, 5> indices{};
        for (std::size_t element = 0; element < 5; ++element) {
            const std::string key = "index" + std::to_string(element + 1);
            indices[element] = RequireSettingNumber(ReadStringMember(settings, key, ""));
        }
        std::array<std::string, 5> names;
        for (std::size_t element = 0; element < 5; ++element) {
            names[element] = ReadStringMember(settings, "name" + std::to_string(element + 1), "");
        }

        RegistryHold registry(mRegistryMutex);
        mShownKeys.emplace(context, device);
        MultiShotLayers& shots = mMultiShotActions[context];
        for (SharedShot& shot : shots) {
            if (!shot) shot = std::make_shared<Shot>();
        }
        for (std::size_t element = 0; element < 5; ++element) {
            shots[element]->index = StoredIndex(indices[element]);
            shots[element]->name = names[element];
        }
        for (std::size_t element = 0; element < 5; ++element) {
            Shot& shot = *shots[element];
            shot.mode = mode;
            shot.layer = static_cast<std::uint8_t>(element + 1);
            shot.mapped = ShotExists(shot);
            shot.preview = false;
            shot.live = false;
        }
        if (IsNameMode(mode)) ResolveMultiShotByName(context, shots);
        RepaintTallyKeys(registry);
        mPollingThread.Nudge();
    }
}

void VorlanePlugin::WillAppear(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string& device) {
    if (!MayShow(action, context)) return;
    // A key that appears shows nothing of what it was sent before.
    mPainter.Forget(context);
    NoteKeyShown(context, device);
    if (action == kShot || action == kMultiShot) {
        // A key inside a multi-action carries its settings in this event; only a key not
        // yet registered takes them from here, every other one asks the host.
        bool applyHere = false;
        if (ReadBoolMember(payload, "isInMultiAction")) {
            RegistryHold registry(mRegistryMutex);
            applyHere = action == kShot ? mShotActions.count(context) == 0
                                        : mMultiShotActions.count(context) == 0;
        }
        if (applyHere) {
            DidReceiveSettings(action, context, payload, device);
        } else {
            mHost.GetSettings(context);
        }
        return;
    }

    if (action == kLayerDial) {
        DialAppeared(context, payload);
        return;
    }

    if (action == kGo) {
        RegistryHold registry(mRegistryMutex);
        mGoActions.insert(context);
        RepaintTallyKeys(registry);
        // Where every layer's preview and live shots are is read now, not within a second.
        mPollingThread.Nudge();
        return;
    }

    std::set<std::string>* toggles = nullptr;
    if (action == kBroadcast) toggles = &mBroadcastActions;
    if (action == kRecord) toggles = &mRecordActions;
    if (action == kAutoLive) toggles = &mAutoLiveActions;
    if (toggles == nullptr) return;
    nlohmann::json settings;
    ReadObjectMember(payload, "settings", settings);
    StoreTogglePress(action, context, settings);
    RegistryHold registry(mRegistryMutex);
    toggles->insert(context);
    // A key that left while it said it must be held comes back without that title.
    if (mHoldTitles.count(context) != 0) ShowHoldTitle(registry, context, false);
    RepaintToggleKeys(registry);
    mPollingThread.Nudge();
}

void VorlanePlugin::WillDisappear(const std::string& action, const std::string& context,
                                  const nlohmann::json&, const std::string&) {
    mPainter.Forget(context);
    NoteKeyHidden(context);
    if (action == kLayerDial) {
        DialDisappeared(context);
        return;
    }
    RegistryHold registry(mRegistryMutex);
    ForgetHold(registry, context);
    if (action == kBroadcast) mBroadcastActions.erase(context);
    if (action == kRecord) mRecordActions.erase(context);
    if (action == kAutoLive) mAutoLiveActions.erase(context);
    if (action == kGo) mGoActions.erase(context);
}
