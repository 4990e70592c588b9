// After the computer slept, and when a device is plugged in again, the device may show
// nothing of what the plugin sent it, while the plugin's painter believes it does and
// would send nothing until something changes. Every key on screen gets its picture and
// title again (every dial its strip after a sleep), and after a sleep the link thread reaches
// Vorlane afresh, since Vorlane may have quit or restarted meanwhile.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

void VorlanePlugin::SystemDidWakeUp() {
    mHost.LogMessage("System woke up: painting every key again and checking Vorlane");
    {
        RegistryHold registry(mRegistryMutex);
        RepaintShownKeys(registry, std::nullopt);
        // The strips too: the device may have lost them as it lost the keys.
        for (auto& [context, dial] : mLayerDials) {
            dial.ForgetSent();
            PaintDial(registry, context, dial);
        }
    }
    // The link thread checks Vorlane at once rather than at the end of its sleep; while
    // it waits for Vorlane, the nudge makes it look now.
    mReconnectAfterWake = true;
    mPollingThread.Nudge();
}

void VorlanePlugin::DeviceDidConnect(const std::string& device, const nlohmann::json&) {
    RegistryHold registry(mRegistryMutex);
    RepaintShownKeys(registry, device);
}

bool VorlanePlugin::MayShow(const std::string& action, const std::string& context) {
    RegistryHold registry(mRegistryMutex);
    if (mShownKeys.count(context) != 0) return true;
    const bool dial = action == action_ids::kLayerDial;
    if (mShownKeys.size() < kMaxKeysShown && (!dial || mLayerDials.size() < kMaxDialsShown)) {
        return true;
    }
    if (!mToldTooManyKeys) {
        mToldTooManyKeys = true;
        LogQuietly("The host shows more keys than the plugin serves: at most " +
                   std::to_string(kMaxKeysShown) + " keys and " + std::to_string(kMaxDialsShown) +
                   " dials at once; the others stay blank");
    }
    return false;
}

void VorlanePlugin::NoteKeyShown(const std::string& context, const std::string& device) {
    RegistryHold registry(mRegistryMutex);
    mShownKeys[context] = device;
}

void VorlanePlugin::NoteKeyHidden(const std::string& context) {
    RegistryHold registry(mRegistryMutex);
    mShownKeys.erase(context);
}

void VorlanePlugin::RepaintShownKeys(const RegistryHold& registry,
                                     const std::optional<std::string>& device) {
    const std::string broadcast(action_ids::kBroadcast);
    const std::string record(action_ids::kRecord);
    const std::string autoLive(action_ids::kAutoLive);
    for (const auto& [context, shownOn] : mShownKeys) {
        if (device && shownOn != *device) continue;
        mPainter.ForgetShown(context);
        // Shot and toggle keys here; go and multishot keys get their tally below.
        const auto shot = mShotActions.find(context);
        if (shot != mShotActions.end()) {
            mPainter.SetImage(ShotImage(*shot->second), context);
            mPainter.SetTitle(ShotKeyTitle(*shot->second), context);
        } else if (mBroadcastActions.count(context) != 0) {
            mPainter.SetImage(ToggleImage(broadcast, mIsBroadcasting), context);
        } else if (mRecordActions.count(context) != 0) {
            mPainter.SetImage(ToggleImage(record, mIsRecording), context);
        } else if (mAutoLiveActions.count(context) != 0) {
            mPainter.SetImage(ToggleImage(autoLive, mIsAutoLive), context);
        }
    }
    // The keys forgotten above are sent again; the others are unchanged and send nothing.
    RepaintTallyKeys(registry);
}

void VorlanePlugin::ReconnectAfterWake(const SharedBridge& ownBridge) {
    if (!mReconnectAfterWake.exchange(false)) return;
    // The next call on either bridge connects again.
    ownBridge->GarbageCollect();
    HeldBridge held(mBridgeMutex, HeldBridge::Priority::Background);
    if (held) held.GarbageCollect();
}
