#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "Mutex.h"

/// Runs calls a while after they were asked for, each under a name, on a thread of its
/// own: a held key that acts after a second, a dial that goes back to rest after a few
/// seconds without a turn. Neither may wait for the next event from the host, and the
/// event thread must never sleep.
///
/// One thread, started in the constructor and stopped (flag, notify, join) by Stop or
/// the destructor. A call runs without this object's lock held, so it may schedule or
/// cancel calls itself; calls that are due together run one after the other.
class DeferredCalls {
public:
    using Clock = std::chrono::steady_clock;

    DeferredCalls();
    ~DeferredCalls();

    DeferredCalls(const DeferredCalls&) = delete;
    DeferredCalls& operator=(const DeferredCalls&) = delete;

    /// Runs `call` after `delay`, replacing a call of the same name that has not run yet.
    void Schedule(const std::string& name, std::chrono::milliseconds delay,
                  std::function<void()> call);
    /// Drops the call of that name if it has not started; true when one was dropped.
    bool Cancel(const std::string& name);
    /// Drops every waiting call and ends the thread; a call that is running is finished
    /// first. Nothing runs afterwards.
    void Stop();

private:
    struct Pending {
        Clock::time_point due;
        std::function<void()> call;
    };

    void Run();

    Mutex mMutex;
    std::condition_variable mChanged;
    bool mStopping GUARDED_BY(mMutex) = false;
    /// The calls waiting to run, by name.
    std::map<std::string, Pending> mPending GUARDED_BY(mMutex);
    /// The thread that runs them.
    std::thread mThread;
};
