/*
 * Paces a worker's body with SleepFor(), which other threads cut short through two flags under one
 * mutex. A stop stays set until the next Start(), while a nudge is used up by one sleep.
 */
#include "PollingThread.h"

#include <exception>

PollingThread::~PollingThread() {
    Stop();
}

void PollingThread::Start(std::function<void()> body) {
    // A body that ended by itself still holds its thread until someone joins it.
    if (mThread.joinable()) mThread.join();
    {
        // Cleared only after the join, so a stop meant for the predecessor cannot end the new
        // body's first sleep.
        MutexLock lock(mMutex);
        mStopping = false;
        mNudged = false;
    }
    mThread = std::thread(std::move(body));
}

void PollingThread::Stop() {
    {
        // Under the mutex, the flag cannot change between the body's test of it and its wait,
        // which would lose the wake-up.
        MutexLock lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}

bool PollingThread::Joinable() const {
    return mThread.joinable();
}

void PollingThread::Nudge() {
    {
        MutexLock lock(mMutex);
        mNudged = true;
    }
    mWake.notify_all();
}

bool PollingThread::SleepFor(std::chrono::milliseconds duration) {
    // Fixed once: a spurious wake-up 40 ms into a 100 ms sleep leaves 60 ms, not another 100.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    MutexLock lock(mMutex);
    while (!mStopping && !mNudged) {
        if (!lock.WaitUntil(mWake, deadline)) break;
    }
    mNudged = false;
    return !mStopping;
}

bool RunGuardedCycle(const std::function<bool()>& cycle,
                     const std::function<void(const std::string&)>& log) noexcept {
    std::string error;
    try {
        return cycle();
    } catch (const std::exception& raised) {
        error = raised.what();
    } catch (...) {
        error = "unknown error";
    }
    try {
        log("ERROR: Polling cycle skipped: " + error);
    } catch (...) {
        // Nothing more can be reported; the worker carries on regardless.
    }
    return true;
}
