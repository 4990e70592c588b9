#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>

#include "Mutex.h"

class VorlaneBridge;

/// The lock around every call that reads or changes Vorlane's state, and the slot that
/// holds the plugin's own bridge.
///
/// Vorlane serves one caller at a time, and its layer selection may be shared by all of
/// its callers, so a layer switch and the calls that rely on it must not be split by
/// another caller's. Two kinds of holders share the lock:
///   - key presses take it in the foreground and go before any waiting background
///     holder: a press waits at most for the group of calls in flight;
///   - the link thread takes it in the background for one short group of calls at a
///     time (two calls of one shot of a catalogue read, say), and steps aside while a
///     press waits.
/// Calls are made through a HeldBridge, never on a bare bridge, so that holding the lock
/// and counting layer selections cannot be forgotten. The bridge slot has a lock of its
/// own, so a launch or a terminate never waits for a call in flight.
class BridgeMutex {
public:
    using Clock = std::chrono::steady_clock;

    BridgeMutex() = default;
    BridgeMutex(const BridgeMutex&) = delete;
    BridgeMutex& operator=(const BridgeMutex&) = delete;

    /// Foreground: waits only for the current holder.
    void lock();
    /// Foreground, giving up at `deadline`; true when the lock was taken.
    bool try_lock_until(Clock::time_point deadline);
    /// Background: waits for the current holder and for every waiting foreground holder.
    void LockAfterWaitingPresses();
    void unlock();

    /// Layer selections so far; call while holding the lock.
    std::uint64_t LayerSelections() const { return mLayerSelections; }

    /// The binding's call time-out: the bridge answers a call that Vorlane did not answer
    /// in time with its neutral result, like a call that failed, so a call that took this
    /// long is told apart by its duration alone. Set before any holder calls.
    void SetCallTimeout(std::chrono::milliseconds timeout) { mCallTimeout = timeout; }
    /// A call that took at least this long went unanswered: the time-out, less a margin
    /// for the clocks of the binding and of the caller.
    Clock::duration NoAnswerAfter() const { return mCallTimeout - mCallTimeout / 20; }

    /// The plugin's own bridge; null while no launch is in force.
    std::shared_ptr<VorlaneBridge> PluginBridge() const;
    /// Puts `bridge` in the slot and returns what was there. A holder keeps using the
    /// bridge it took until it lets go; the bridge goes when its last holder does.
    std::shared_ptr<VorlaneBridge> ExchangePluginBridge(std::shared_ptr<VorlaneBridge> bridge);

private:
    friend class HeldBridge;
    /// Called by HeldBridge::SwitchLayer while it holds the lock.
    void CountLayerSelection() { ++mLayerSelections; }

    /// Guards the state of the bridge lock below (not the calls, which the lock itself does).
    Mutex mMutex;
    std::condition_variable mReleased;
    bool mHeld GUARDED_BY(mMutex) = false;
    int mForegroundWaiting GUARDED_BY(mMutex) = 0;
    /// Guarded by the bridge lock itself, not by mMutex: only a holder reads or bumps it.
    std::uint64_t mLayerSelections = 0;
    std::chrono::milliseconds mCallTimeout{2000};
    mutable Mutex mSlotMutex;
    /// The plugin's own bridge.
    std::shared_ptr<VorlaneBridge> mPluginBridge GUARDED_BY(mSlotMutex);
};

/// A BridgeMutex held for one scope, with the bridge its calls go to. A holder that has
/// no bridge (no launch in force) is false and must make no call.
class HeldBridge {
public:
    enum class Priority { Press, Background };

    /// Waits for the lock, then holds it with the plugin's own bridge.
    HeldBridge(BridgeMutex& mutex, Priority priority);
    /// Waits for the lock in the background, then holds it with `bridge`.
    HeldBridge(BridgeMutex& mutex, std::shared_ptr<VorlaneBridge> bridge);
    /// A press that must not wait past `deadline`: TimedOut() tells when it gave up.
    HeldBridge(BridgeMutex& mutex, BridgeMutex::Clock::time_point deadline);
    ~HeldBridge();

    HeldBridge(const HeldBridge&) = delete;
    HeldBridge& operator=(const HeldBridge&) = delete;

    /// The lock is held and there is a bridge to call.
    explicit operator bool() const { return mHeld && mBridge; }
    bool TimedOut() const { return !mHeld; }
    /// Some call of this hold took the whole call time-out: its neutral result says
    /// nothing.
    bool CallWentUnanswered() const { return mUnanswered; }
    /// A call that changes Vorlane (a shot put in preview, a go, a switch) took the whole
    /// call time-out: Vorlane may have carried it out all the same. A read that took it
    /// changed nothing.
    bool ChangeWentUnanswered() const { return mChangeUnanswered; }
    /// True when a holder selected a layer since LayerSelections() gave `mark`.
    bool SelectionMovedSince(std::uint64_t mark) const;
    std::uint64_t LayerSelections() const { return mMutex.LayerSelections(); }

    /// Selects the layer and counts the selection, so that a reader that selected its own
    /// layer before can tell that it must select it again.
    bool SwitchLayer(int layer);
    bool IsVorlaneRunning();
    bool Initialize();
    void GarbageCollect();
    int GetShotCount();
    std::string GetShotNameWithIndex(int position);
    int GetShotIDByIndex(int position);
    int GetShotIDByName(const std::string& name);
    bool SetActiveShot(int shotId);
    bool IsShotIDInPreview(int shotId);
    bool IsShotIDLive(int shotId);
    void Go();
    bool IsBroadcasting();
    bool IsRecording();
    bool IsAutoLiveOn();
    void StartBroadcast();
    void StopBroadcast();
    void StartRecording();
    void StopRecording();
    void SetAutoLive(bool on);

private:
    /// Runs one bridge call and notes whether it went unanswered; `changes`: the call
    /// changes Vorlane.
    template <typename Call>
    auto Timed(Call call, bool changes = false) -> decltype(call());

    BridgeMutex& mMutex;
    bool mHeld = false;
    bool mUnanswered = false;
    bool mChangeUnanswered = false;
    /// The bridge the calls go to, kept alive for as long as the lock is held.
    std::shared_ptr<VorlaneBridge> mBridge;
};
