// Key presses: activate shots, take the preview live, switch the three toggles (the
// toggles' own rules are in VorlanePluginToggles.cpp).
#include <vector>

#include "ActionIds.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

void VorlanePlugin::KeyDown(const std::string& action, const std::string& context,
                            const nlohmann::json&, const std::string&) {
    if (!mVorlaneReady) return;

    if (action == action_ids::kGo) {
        {
            std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
            if (!mBridge) return;
            mBridge->Go();
        }
        // Whatever was in preview is live now; nothing else is.
        RegistryHold registry(mRegistryMutex);
        ++mKeyStateChanges;
        for (auto& [shotContext, shot] : mShotActions) shot->live = shot->preview;
        for (auto& [dialContext, dial] : mLayerDials) dial.TookLive();
        RepaintShotKeys(registry);
        RepaintDials(registry);
        return;
    }

    if (action == action_ids::kBroadcast || action == action_ids::kRecord ||
        action == action_ids::kAutoLive) {
        PressToggle(action, context);
        return;
    }

    if (action == action_ids::kShot) {
        std::uint8_t layer = 0;
        std::int8_t index = 0;
        {
            RegistryHold registry(mRegistryMutex);
            const auto found = mShotActions.find(context);
            if (found == mShotActions.end() || !found->second->mapped) return;
            layer = found->second->layer;
            index = found->second->index;
        }
        if (!ActivateShot(layer, index)) return;
        RegistryHold registry(mRegistryMutex);
        ++mKeyStateChanges;
        MarkShotSelected(registry, layer, index, context);
        RepaintShotKeys(registry);
        RepaintDials(registry);
        return;
    }

    if (action == action_ids::kMultiShot) {
        MultiShotLayers shots;
        {
            RegistryHold registry(mRegistryMutex);
            const auto found = mMultiShotActions.find(context);
            if (found == mMultiShotActions.end()) return;
            shots = found->second;
        }
        std::vector<std::pair<std::uint8_t, std::int8_t>> activated;
        for (const SharedShot& shot : shots) {
            std::uint8_t layer = 0;
            std::int8_t index = 0;
            {
                RegistryHold registry(mRegistryMutex);
                if (shot->index == -1 || !shot->mapped) continue;
                layer = shot->layer;
                index = shot->index;
            }
            // One locked group per layer, so the polling thread may run between layers.
            if (!ActivateShot(layer, index)) return;
            activated.emplace_back(layer, index);
        }
        RegistryHold registry(mRegistryMutex);
        ++mKeyStateChanges;
        for (const auto& [layer, index] : activated) {
            MarkShotSelected(registry, layer, index, context);
        }
        RepaintShotKeys(registry);
        RepaintDials(registry);
    }
}

bool VorlanePlugin::ActivateShot(std::uint8_t layer, std::int8_t index) {
    std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
    if (!mBridge) return false;
    mBridge->SwitchLayer(layer);
    // Vorlane's layer selection may be shared by all callers: a catalogue read that was
    // interrupted here must select its own layer again.
    mBridgeMutex.CountLayerSelection();
    const int shotId = mBridge->GetShotIDByIndex(index + 1);
    mBridge->SetActiveShot(shotId);
    return true;
}

void VorlanePlugin::MarkShotSelected(const RegistryHold&, std::uint8_t layer, std::int8_t index,
                                     const std::string& context) {
    const bool autoLive = mIsAutoLive;
    for (auto& [shotContext, shot] : mShotActions) {
        if (shotContext == context) {
            shot->preview = true;
            if (autoLive) shot->live = true;
        } else if (shot->layer == layer) {
            shot->preview = shot->index == index;
            if (autoLive) shot->live = shot->index == index;
        }
    }
    for (auto& [dialContext, dial] : mLayerDials) {
        if (dial.Layer() == layer && index >= 0) {
            dial.MarkSelected(static_cast<std::size_t>(index), autoLive);
        }
    }
}
