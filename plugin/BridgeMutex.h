#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

/// The lock around every call that reads or changes Vorlane's state.
///
/// Vorlane serves one caller at a time, and its layer selection may be shared by all of
/// its callers, so a layer switch and the calls that rely on it must not be split by
/// another caller's. Two kinds of holders share the lock:
///   - the event thread (key presses, launch, terminate) takes it with `lock()`, as a
///     std::mutex, and goes before any waiting background holder: a press waits at most
///     for the group of calls in flight;
///   - the polling thread takes it with `lock_background()` for one short group of calls
///     at a time (one shot of a catalogue read, say), and steps aside while the event
///     thread waits.
/// It also counts layer selections, so that a reader that selected its layer can tell,
/// the next time it holds the lock, whether another holder selected one since.
class BridgeMutex {
public:
    BridgeMutex() = default;
    BridgeMutex(const BridgeMutex&) = delete;
    BridgeMutex& operator=(const BridgeMutex&) = delete;

    /// Foreground: waits only for the current holder.
    void lock();
    /// Background: waits for the current holder and for every waiting foreground holder.
    void lock_background();
    void unlock();

    /// Call while holding the lock, right after calling SwitchLayer.
    void CountLayerSelection() { ++mLayerSelections; }
    /// Layer selections so far; call while holding the lock.
    std::uint64_t LayerSelections() const { return mLayerSelections; }

private:
    std::mutex mMutex;
    std::condition_variable mReleased;
    bool mHeld = false;
    int mForegroundWaiting = 0;
    /// Guarded by the lock itself, not by mMutex: only a holder reads or bumps it.
    std::uint64_t mLayerSelections = 0;
};

/// Holds a BridgeMutex in the background for one scope (see BridgeMutex).
class BackgroundBridgeLock {
public:
    explicit BackgroundBridgeLock(BridgeMutex& mutex) : mMutex(mutex) { mMutex.lock_background(); }
    ~BackgroundBridgeLock() { mMutex.unlock(); }

    BackgroundBridgeLock(const BackgroundBridgeLock&) = delete;
    BackgroundBridgeLock& operator=(const BackgroundBridgeLock&) = delete;

private:
    BridgeMutex& mMutex;
};
