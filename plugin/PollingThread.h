#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <string>
#include <thread>

#include "Mutex.h"

/// Runs one cycle of a worker so that nothing it raises ends the thread: an error is
/// reported through `log` as a line beginning "ERROR: " and the cycle counts as skipped
/// (the result is true, carry on). A `log` that fails itself is ignored. Otherwise the
/// cycle's own result: false when the worker must end.
bool RunGuardedCycle(const std::function<bool()>& cycle,
                     const std::function<void(const std::string&)>& log) noexcept;

/// Owns at most one worker thread. Start() runs a body on a new thread (joining an
/// ended predecessor first); Stop() wakes every SleepFor() at once and joins. The
/// destructor stops and joins, so the thread never outlives the object it serves.
class PollingThread {
public:
    PollingThread() = default;
    ~PollingThread();

    PollingThread(const PollingThread&) = delete;
    PollingThread& operator=(const PollingThread&) = delete;

    /// Joins a thread that has ended by itself, then starts `body`. Must not be called
    /// while a previous body is still running and not about to end.
    void Start(std::function<void()> body);
    /// Wakes a sleeping body and waits until it has returned. Safe when no thread runs.
    void Stop();
    /// Ends the body's current sleep at once, or its next one if it is not sleeping now,
    /// without stopping it: the body goes on to its next round.
    void Nudge();
    /// Holds a thread that has not been joined yet (running or ended by itself).
    bool Joinable() const;
    /// Called by the body: sleeps for `duration` on the steady clock, or less when
    /// Stop() or Nudge() is called meanwhile. Returns false when it was woken by Stop().
    bool SleepFor(std::chrono::milliseconds duration);

private:
    Mutex mMutex;
    std::condition_variable mWake;
    bool mStopping GUARDED_BY(mMutex) = false;
    /// Nudge() was called since the body last woke.
    bool mNudged GUARDED_BY(mMutex) = false;
    /// The worker thread, if one was started and not joined yet.
    std::thread mThread;
};
