// Key presses: activate shots, take the preview live, switch the three toggles.
#include <vector>

#include "ActionIds.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

void VorlanePlugin::KeyDown(const std::string& action, const std::string& context,
                            const nlohmann::json&, const std::string&) {
    if (!mVorlaneReady) return;

    if (action == action_ids::kGo) {
        {
            std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
            if (!mBridge) return;
            mBridge->Go();
        }
        {
            // Whatever was in preview is live now; nothing else is.
            std::lock_guard<std::mutex> registry(mRegistryMutex);
            for (auto& [shotContext, shot] : mShotActions) shot->live = shot->preview;
        }
        RepaintShotKeys();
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
            std::lock_guard<std::mutex> registry(mRegistryMutex);
            const auto found = mShotActions.find(context);
            if (found == mShotActions.end() || !found->second->mapped) return;
            layer = found->second->layer;
            index = found->second->index;
        }
        if (!ActivateShot(layer, index)) return;
        MarkShotSelected(layer, index, context);
        RepaintShotKeys();
        return;
    }

    if (action == action_ids::kMultiShot) {
        MultiShotHandles shots;
        {
            std::lock_guard<std::mutex> registry(mRegistryMutex);
            const auto found = mMultiShotActions.find(context);
            if (found == mMultiShotActions.end()) return;
            shots = found->second;
        }
        std::vector<std::pair<std::uint8_t, std::int8_t>> activated;
        for (const ShotHandle& shot : shots) {
            std::uint8_t layer = 0;
            std::int8_t index = 0;
            {
                std::lock_guard<std::mutex> registry(mRegistryMutex);
                if (shot->index == -1 || !shot->mapped) continue;
                layer = shot->layer;
                index = shot->index;
            }
            // One locked group per layer, so the polling thread may run between layers.
            if (!ActivateShot(layer, index)) return;
            activated.emplace_back(layer, index);
        }
        for (const auto& [layer, index] : activated) MarkShotSelected(layer, index, context);
        RepaintShotKeys();
    }
}

bool VorlanePlugin::ActivateShot(std::uint8_t layer, std::int8_t index) {
    std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
    if (!mBridge) return false;
    mBridge->SwitchLayer(layer);
    const int shotId = mBridge->GetShotIDByIndex(index + 1);
    mBridge->SetActiveShot(shotId);
    return true;
}

void VorlanePlugin::PressToggle(const std::string& action, const std::string& context) {
    BridgeHandle bridge;
    {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        bridge = mBridge;
    }
    if (!bridge) return;
    // The press acts on Vorlane's real state, not on what the key last showed.
    ReadToggleStates(bridge);

    bool on = false;
    {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        if (!mBridge) return;
        if (action == action_ids::kBroadcast) {
            on = !mIsBroadcasting;
            if (on) {
                mBridge->StartBroadcast();
            } else {
                mBridge->StopBroadcast();
            }
        } else if (action == action_ids::kRecord) {
            on = !mIsRecording;
            if (on) {
                mBridge->StartRecording();
            } else {
                mBridge->StopRecording();
            }
        } else {
            on = !mIsAutoLive;
            mBridge->SetAutoLive(on);
        }
    }
    if (action == action_ids::kBroadcast) mIsBroadcasting = on;
    if (action == action_ids::kRecord) mIsRecording = on;
    if (action == action_ids::kAutoLive) mIsAutoLive = on;
    // Only the pressed key changes now; the others follow at the next polling cycle.
    SendImage(ToggleImage(action, on), context);
}

void VorlanePlugin::MarkShotSelected(std::uint8_t layer, std::int8_t index,
                                     const std::string& context) {
    const bool autoLive = mIsAutoLive;
    std::lock_guard<std::mutex> registry(mRegistryMutex);
    for (auto& [shotContext, shot] : mShotActions) {
        if (shotContext == context) {
            shot->preview = true;
            if (autoLive) shot->live = true;
        } else if (shot->layer == layer) {
            shot->preview = shot->index == index;
            if (autoLive) shot->live = shot->index == index;
        }
    }
}
