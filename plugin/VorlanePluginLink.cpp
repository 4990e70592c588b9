// The link to Vorlane: launch, terminate, the polling thread, and the refresh and
// repaint steps it runs once a second.
//
// Errors: the bridge never throws after construction. What can still throw on the
// polling thread (a bridge constructor, a lock, a text that cannot be sent) is caught
// at the cycle boundary, logged with "ERROR: " and the cycle skipped, so nothing raised
// there ends the process.
#include <chrono>
#include <exception>

#include "ActionIds.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

namespace {

constexpr std::chrono::milliseconds kPollInterval{1000};

}  // namespace

void VorlanePlugin::ApplicationDidLaunch(const std::string&, const std::string&,
                                         const nlohmann::json&, const std::string&) {
    SendLog("ApplicationDidLaunch");
    {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        if (mBridge) {
            SendLog(
                "ERROR: ApplicationDidLaunch() called but we've already initialized our Vorlane "
                "interface... triggering early return");
            return;
        }
        mBridge = std::make_shared<VorlaneBridge>();
    }
    mStopRequested = false;
    mLaunchWaitCancelled = false;
    // The wait for Vorlane runs on the polling thread, so the event thread goes on
    // serving events (a terminate among them) while Vorlane is absent.
    mPollingActive = true;
    try {
        mPollingThread.Start([this] { LinkThreadMain(); });
    } catch (...) {
        // No thread, so nothing would ever use or drop this bridge: undo the launch so
        // that the next one is not refused.
        mPollingActive = false;
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        mBridge.reset();
        throw;
    }
}

void VorlanePlugin::ApplicationDidTerminate(const std::string&, const std::string&,
                                            const nlohmann::json&, const std::string&) {
    SendLog("ApplicationDidTerminate");
    mStopRequested = true;
    mVorlaneReady = false;
    mPollingActive = false;
    if (!mPollingThread.Joinable()) return;

    // Wakes the thread's sleep at once; a call already in flight ends within its time-out.
    mPollingThread.Stop();
    // The thread may have found Vorlane just as the flags were cleared; after the join
    // nothing can set them again.
    mVorlaneReady = false;

    {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        if (mBridge) mBridge->GarbageCollect();
        mBridge.reset();
    }
    if (mLaunchWaitCancelled) return;
    ClearShotStates();
}

void VorlanePlugin::LinkThreadMain() {
    try {
        if (!WaitForVorlane()) return;
    } catch (const std::exception& error) {
        LogQuietly(std::string("ERROR: Waiting for Vorlane failed: ") + error.what());
        return;
    }
    mVorlaneReady = true;
    try {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        if (mBridge) mBridge->Initialize();
    } catch (...) {
        LogQuietly(
            "ERROR: Exception raised trying to initalize Vorlane binding...this shouldn't "
            "happen.");
    }
    PollingLoop();
}

bool VorlanePlugin::WaitForVorlane() {
    BridgeHandle bridge;
    {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        bridge = mBridge;
    }
    // No other thread calls this bridge before mVorlaneReady is set, so no lock here.
    while (!bridge || !bridge->IsVorlaneRunning()) {
        mPollingThread.SleepFor(kPollInterval);
        if (mStopRequested) {
            mLaunchWaitCancelled = true;
            SendLog(
                "ERROR: ApplicationDidTerminate() called before we found Vorlane in running "
                "object table via COM...exiting polling loop in ApplicationDidLaunch()");
            return false;
        }
    }
    return true;
}

void VorlanePlugin::PollingLoop() {
    LogQuietly("Starting polling thread for Vorlane");
    BridgeHandle ownBridge;
    for (;;) {
        if (!mPollingActive) {
            if (ownBridge) ownBridge->GarbageCollect();
            break;
        }
        const bool goOn = RunGuardedCycle(
            [&] {
                // Created here rather than before the loop so that a bridge that cannot be
                // built is retried every cycle instead of ending the thread.
                if (!ownBridge) ownBridge = std::make_shared<VorlaneBridge>();
                return PollingCycle(ownBridge);
            },
            [this](const std::string& line) { SendLog(line); });
        if (!goOn) break;
        mPollingThread.SleepFor(kPollInterval);
    }
}

void VorlanePlugin::LogQuietly(const std::string& message) noexcept {
    try {
        SendLog(message);
    } catch (...) {
        // A line that cannot be sent is lost; the polling thread must carry on.
    }
}

bool VorlanePlugin::PollingCycle(const BridgeHandle& ownBridge) {
    if (!ownBridge->IsVorlaneRunning()) {
        SendLog("ERROR: Vorlane not detected in running object table -- exiting");
        mPollingActive = false;
        mVorlaneReady = false;
        ownBridge->GarbageCollect();
        {
            // A key press that passed its ready check just before the flag was cleared
            // may still be using mBridge under this lock.
            std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
            if (mBridge) mBridge->GarbageCollect();
            mBridge.reset();
        }
        ClearShotStates();
        return false;
    }

    bool ready = false;
    try {
        std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
        if (mBridge) mBridge->Initialize();
        // A terminate must not wait for a second slow call.
        if (mPollingActive) ready = ownBridge->Initialize();
    } catch (...) {
        LogQuietly("ERROR: Hit exception trying to initialize Vorlane in polling thread");
        ready = false;
    }
    if (!ready || !RefreshShotCatalogue(ownBridge)) return true;
    RefreshShotStates();
    RepaintShotKeys();
    if (!mPollingActive) return true;
    ReadToggleStates(ownBridge);
    RepaintToggleKeys();
    return true;
}

void VorlanePlugin::ReadToggleStates(const BridgeHandle& bridge) {
    std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
    mIsBroadcasting = bridge->IsBroadcasting();
    mIsRecording = bridge->IsRecording();
    mIsAutoLive = bridge->IsAutoLiveOn();
}

void VorlanePlugin::RepaintToggleKeys() {
    std::lock_guard<std::mutex> registry(mRegistryMutex);
    const std::string broadcast(action_ids::kBroadcast);
    const std::string record(action_ids::kRecord);
    const std::string autoLive(action_ids::kAutoLive);
    for (const std::string& context : mBroadcastActions) {
        SendImage(ToggleImage(broadcast, mIsBroadcasting), context);
    }
    for (const std::string& context : mRecordActions) {
        SendImage(ToggleImage(record, mIsRecording), context);
    }
    for (const std::string& context : mAutoLiveActions) {
        SendImage(ToggleImage(autoLive, mIsAutoLive), context);
    }
}

void VorlanePlugin::RepaintShotKeys() {
    // Painting under the registry lock keeps the frames of both threads in the order of
    // the state changes they show, so a key never ends up showing an older state.
    std::lock_guard<std::mutex> registry(mRegistryMutex);
    for (const auto& [context, shot] : mShotActions) SendImage(ShotImage(*shot), context);
}

void VorlanePlugin::ClearShotStates() {
    std::lock_guard<std::mutex> registry(mRegistryMutex);
    for (const auto& [context, shot] : mShotActions) {
        shot->mapped = false;
        shot->preview = false;
        shot->live = false;
        SendImage(ShotImage(*shot), context);
    }
}

void VorlanePlugin::RefreshShotStates() {
    std::lock_guard<std::mutex> registry(mRegistryMutex);
    for (const auto& [context, handle] : mShotActions) {
        Shot& shot = *handle;
        if (shot.mode == "name") ResolveShotByName(context, shot);
        const std::uint8_t layer = shot.layer;
        const auto index = static_cast<std::uint8_t>(shot.index);
        if (ShotExists(shot)) {
            shot.mapped = true;
            shot.preview = IsShotInPreview(layer, index);
            shot.live = IsShotLive(layer, index);
        } else {
            shot.mapped = false;
            shot.preview = false;
            shot.live = false;
        }
    }
    for (const auto& [context, shots] : mMultiShotActions) {
        if (shots[0]->mode == "name") {
            ResolveMultiShotByName(context, shots);
        } else {
            for (const ShotHandle& shot : shots) shot->mapped = ShotExists(*shot);
        }
    }
}
