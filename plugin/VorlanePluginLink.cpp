// The link to Vorlane: launch, terminate, the link thread (wait for Vorlane, poll it once
// a second, wait again when it stops answering), and the refresh and repaint steps.
//
// Errors: the bridge never throws after construction. What can still throw on the link
// thread (a bridge constructor, a lock, a text that cannot be sent) is caught at the
// cycle boundary, logged with "ERROR: " and the cycle skipped, so nothing raised there
// ends the process or the thread.
#include <exception>

#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

namespace {

constexpr const char* kLostLog = "ERROR: Vorlane not detected in running object table -- exiting";

}  // namespace

void VorlanePlugin::ApplicationDidLaunch(const std::string&, const std::string&,
                                         const nlohmann::json&, const std::string&) {
    mHost.LogMessage("ApplicationDidLaunch");
    {
        std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
        // The bridge stands for as long as the launch is in force, waiting or linked, so
        // a second launch changes nothing.
        if (mBridge) {
            mHost.LogMessage(
                "ERROR: ApplicationDidLaunch() called but we've already initialized our Vorlane "
                "interface... triggering early return");
            return;
        }
        mBridge = mMakeBridge();
    }
    mStopRequested = false;
    mLinkedSinceLaunch = false;
    // The wait for Vorlane runs on the link thread, so the event thread goes on serving
    // events (a terminate among them) while Vorlane is absent.
    mPollingActive = true;
    try {
        mPollingThread.Start([this] { LinkThreadMain(); });
    } catch (...) {
        // No thread, so nothing would ever use or drop this bridge: undo the launch so
        // that the next one is not refused.
        mPollingActive = false;
        std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
        mBridge.reset();
        throw;
    }
}

void VorlanePlugin::ApplicationDidTerminate(const std::string&, const std::string&,
                                            const nlohmann::json&, const std::string&) {
    mHost.LogMessage("ApplicationDidTerminate");
    mStopRequested = true;
    mVorlaneReady = false;
    mPollingActive = false;
    if (!mPollingThread.Joinable()) return;

    // Wakes the thread's sleep at once; the thread checks the stop before every Vorlane
    // call, so this waits at most for the one call in flight.
    mPollingThread.Stop();
    // The thread may have found Vorlane just as the flags were cleared; after the join
    // nothing can set them again.
    mVorlaneReady = false;
    mToggleStatesKnown = false;

    {
        std::lock_guard<BridgeMutex> bridgeLock(mBridgeMutex);
        if (mBridge) mBridge->GarbageCollect();
        mBridge.reset();
    }
    RegistryHold registry(mRegistryMutex);
    RepaintToggleKeys(registry);
    // Keys of a launch that never found Vorlane still show what their settings say.
    if (mLinkedSinceLaunch) ClearShotStates(registry);
    RepaintDials(registry);
}

void VorlanePlugin::LinkThreadMain() {
    while (WaitForVorlane()) {
        Link();
        if (!PollUntilLost()) return;
    }
}

bool VorlanePlugin::WaitForVorlane() {
    const auto log = [this](const std::string& line) { mHost.LogMessage(line); };
    for (;;) {
        if (mStopRequested) {
            LogQuietly(
                "ERROR: ApplicationDidTerminate() called before we found Vorlane in running "
                "object table via COM...exiting polling loop in ApplicationDidLaunch()");
            return false;
        }
        bool found = false;
        RunGuardedCycle(
            [&] {
                // Nobody else calls this bridge while the link is down but a press that
                // passed its ready check just before the link went; the lock keeps the
                // two apart.
                BackgroundBridgeLock hold(mBridgeMutex);
                found = mBridge && mBridge->IsVorlaneRunning();
                return true;
            },
            log);
        if (found && !mStopRequested) return true;
        if (!found) mPollingThread.SleepFor(mOptions.pollInterval);
    }
}

void VorlanePlugin::Link() {
    mLinkedSinceLaunch = true;
    mVorlaneReady = true;
    try {
        BackgroundBridgeLock hold(mBridgeMutex);
        if (mBridge && KeepPolling()) mBridge->Initialize();
    } catch (...) {
        LogQuietly(
            "ERROR: Exception raised trying to initalize Vorlane binding...this shouldn't "
            "happen.");
    }
}

bool VorlanePlugin::PollUntilLost() {
    LogQuietly("Starting polling thread for Vorlane");
    SharedBridge ownBridge;
    for (;;) {
        if (!KeepPolling()) {
            if (ownBridge) ownBridge->GarbageCollect();
            return false;
        }
        bool lost = false;
        RunGuardedCycle(
            [&] {
                // Created here rather than before the loop so that a bridge that cannot be
                // built is retried every cycle instead of ending the thread.
                if (!ownBridge) ownBridge = mMakeBridge();
                lost = !PollingCycle(ownBridge);
                return true;
            },
            [this](const std::string& line) { mHost.LogMessage(line); });
        if (lost) return true;
        mPollingThread.SleepFor(mOptions.pollInterval);
    }
}

bool VorlanePlugin::PollingCycle(const SharedBridge& ownBridge) {
    if (!ownBridge->IsVorlaneRunning()) {
        // A terminate that arrived meanwhile clears the keys itself.
        if (!KeepPolling()) return true;
        LoseLink(ownBridge);
        return false;
    }

    bool ready = false;
    try {
        BackgroundBridgeLock hold(mBridgeMutex);
        if (mBridge && KeepPolling()) mBridge->Initialize();
        if (KeepPolling()) ready = ownBridge->Initialize();
    } catch (...) {
        LogQuietly("ERROR: Hit exception trying to initialize Vorlane in polling thread");
        ready = false;
    }
    const std::uint64_t changesBeforeRead = KeyStateChanges();
    if (!ready || !RefreshShotCatalogue(ownBridge)) return true;
    {
        RegistryHold registry(mRegistryMutex);
        if (mKeyStateChanges == changesBeforeRead) {
            RefreshShotStates(registry);
            RepaintShotKeys(registry);
            RefreshDials(registry);
        }
    }

    const std::uint64_t changesBeforeToggles = KeyStateChanges();
    std::optional<ToggleStates> states;
    {
        BackgroundBridgeLock hold(mBridgeMutex);
        states = ReadToggleStates(*ownBridge);
    }
    if (!states) return true;
    RegistryHold registry(mRegistryMutex);
    if (mKeyStateChanges == changesBeforeToggles) {
        ApplyToggleStates(registry, *states);
        RepaintToggleKeys(registry);
    }
    return true;
}

void VorlanePlugin::LoseLink(const SharedBridge& ownBridge) {
    LogQuietly(kLostLog);
    mVorlaneReady = false;
    mToggleStatesKnown = false;
    ownBridge->GarbageCollect();
    {
        // A key press that passed its ready check just before the flag was cleared may
        // still be using mBridge under this lock. The bridge itself stays: the link thread
        // waits for Vorlane with it, as after a launch.
        BackgroundBridgeLock hold(mBridgeMutex);
        if (mBridge) mBridge->GarbageCollect();
    }
    RegistryHold registry(mRegistryMutex);
    ClearShotStates(registry);
    RepaintToggleKeys(registry);
    RepaintDials(registry);
}

std::optional<VorlanePlugin::ToggleStates> VorlanePlugin::ReadToggleStates(VorlaneBridge& bridge) {
    // Read whole or not at all: a terminate may cut the three reads short.
    ToggleStates states;
    if (!KeepPolling()) return std::nullopt;
    states.broadcasting = bridge.IsBroadcasting();
    if (!KeepPolling()) return std::nullopt;
    states.recording = bridge.IsRecording();
    if (!KeepPolling()) return std::nullopt;
    states.autoLive = bridge.IsAutoLiveOn();
    return states;
}

void VorlanePlugin::ApplyToggleStates(const RegistryHold&, const ToggleStates& states) {
    mIsBroadcasting = states.broadcasting;
    mIsRecording = states.recording;
    mIsAutoLive = states.autoLive;
    mToggleStatesKnown = true;
}

std::uint64_t VorlanePlugin::KeyStateChanges() {
    RegistryHold registry(mRegistryMutex);
    return mKeyStateChanges;
}

void VorlanePlugin::RepaintToggleKeys(const RegistryHold&) {
    const std::string broadcast(action_ids::kBroadcast);
    const std::string record(action_ids::kRecord);
    const std::string autoLive(action_ids::kAutoLive);
    for (const std::string& context : mBroadcastActions) {
        mPainter.SetImage(ToggleImage(broadcast, mIsBroadcasting), context);
    }
    for (const std::string& context : mRecordActions) {
        mPainter.SetImage(ToggleImage(record, mIsRecording), context);
    }
    for (const std::string& context : mAutoLiveActions) {
        mPainter.SetImage(ToggleImage(autoLive, mIsAutoLive), context);
    }
}

void VorlanePlugin::RepaintShotKeys(const RegistryHold&) {
    // Painting under the registry lock keeps the frames of both threads in the order of
    // the state changes they show, so a key never ends up showing an older state.
    for (const auto& [context, shot] : mShotActions) mPainter.SetImage(ShotImage(*shot), context);
}

void VorlanePlugin::ClearShotStates(const RegistryHold&) {
    for (const auto& [context, shot] : mShotActions) {
        shot->mapped = false;
        shot->preview = false;
        shot->live = false;
        mPainter.SetImage(ShotImage(*shot), context);
    }
}

void VorlanePlugin::RefreshShotStates(const RegistryHold&) {
    for (const auto& [context, record] : mShotActions) {
        Shot& shot = *record;
        if (shot.FollowsName()) ResolveShotByName(context, shot);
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
        if (shots[0]->FollowsName()) {
            ResolveMultiShotByName(context, shots);
        } else {
            for (const SharedShot& shot : shots) shot->mapped = ShotExists(*shot);
        }
    }
}
