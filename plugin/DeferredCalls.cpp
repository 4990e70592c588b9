/*
 * Runs named calls after a delay, one at a time, on a thread the object owns. Schedule and Cancel
 * edit the pending entries under mMutex, while Run sleeps until the earliest is due. Stop drops
 * what is pending and ends the thread.
 */
#include "DeferredCalls.h"

DeferredCalls::DeferredCalls() : mThread([this] { Run(); }) {}

DeferredCalls::~DeferredCalls() {
    Stop();
}

void DeferredCalls::Schedule(const std::string& name, std::chrono::milliseconds delay,
                             std::function<void()> call) {
    {
        MutexLock lock(mMutex);
        if (mStopping) return;
        // A name has one entry: scheduling it again replaces both the call and its due time.
        mPending[name] = Pending{Clock::now() + delay, std::move(call)};
    }
    mChanged.notify_all();
}

bool DeferredCalls::Cancel(const std::string& name) {
    MutexLock lock(mMutex);
    // False also when the call has already been taken out to run.
    return mPending.erase(name) > 0;
}

void DeferredCalls::Stop() {
    {
        MutexLock lock(mMutex);
        mStopping = true;
        mPending.clear();
    }
    mChanged.notify_all();
    // A deferred call may itself call Stop, and a thread cannot join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}

void DeferredCalls::Run() {
    MutexLock lock(mMutex);
    while (!mStopping) {
        if (mPending.empty()) {
            lock.Wait(mChanged);
            continue;
        }
        auto next = mPending.begin();
        for (auto candidate = mPending.begin(); candidate != mPending.end(); ++candidate) {
            if (candidate->second.due < next->second.due) next = candidate;
        }
        // A copy: the call may be cancelled, and its entry freed, while this waits.
        const Clock::time_point due = next->second.due;
        if (Clock::now() < due) {
            lock.WaitUntil(mChanged, due);
            continue;
        }
        std::function<void()> call = std::move(next->second.call);
        // Erased before the call runs unlocked, so the call can schedule its own name again
        // without losing the new entry.
        mPending.erase(next);
        lock.Unlock();
        try {
            call();
        } catch (...) {
            // A deferred call reports its own failures; this thread must carry on.
        }
        lock.Lock();
    }
}
