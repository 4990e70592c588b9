#include "PressQueue.h"

#include <algorithm>
#include <vector>

PressQueue::PressQueue(Handler act, Handler late, Handler refused,
                       std::chrono::milliseconds allowedWait)
    : mAct(std::move(act)),
      mLate(std::move(late)),
      mRefused(std::move(refused)),
      mAllowedWait(allowedWait),
      mThread([this] { Run(); }) {}

PressQueue::~PressQueue() {
    Stop();
}

void PressQueue::Submit(Press press) {
    std::vector<Press> late;
    bool refused = false;
    {
        MutexLock lock(mMutex);
        if (mStopping) return;
        // Presses that can no longer start in time leave at once, so they never take the
        // place of a press that still can.
        const Clock::time_point now = Clock::now();
        while (!mWaiting.empty() && now - mWaiting.front().arrived > mAllowedWait) {
            late.push_back(std::move(mWaiting.front()));
            mWaiting.pop_front();
        }
        auto sameKey = std::find_if(mWaiting.rbegin(), mWaiting.rend(), [&](const Press& waiting) {
            return waiting.context == press.context;
        });
        const bool onlySelectionsAfter =
            sameKey != mWaiting.rend() &&
            std::all_of(mWaiting.rbegin(), sameKey,
                        [](const Press& waiting) { return waiting.kind == Kind::Selection; });
        if (!press.sameness.empty() && onlySelectionsAfter && sameKey->sameness == press.sameness) {
            // The same effect again: one press serves both, at the later place.
            press.presses += sameKey->presses;
            mWaiting.erase(std::next(sameKey).base());
        }
        if (mWaiting.size() >= kMaxWaiting) {
            refused = true;
        } else {
            // In the order of arrival: a hold's stop is stamped when the hold was complete,
            // which may be a moment before it is handed over.
            auto place = mWaiting.end();
            while (place != mWaiting.begin() && std::prev(place)->arrived > press.arrived) --place;
            mWaiting.insert(place, std::move(press));
            ++mSubmitted;
            if (mAsleep) mWork.notify_one();
        }
    }
    for (const Press& dropped : late) {
        try {
            mLate(dropped);
        } catch (...) {
            // The press is dropped either way.
        }
    }
    if (refused) {
        try {
            mRefused(press);
        } catch (...) {
            // The press is refused either way.
        }
    }
}

void PressQueue::WaitUntilIdle() {
    MutexLock lock(mMutex);
    while (!mStopping && (!mWaiting.empty() || mBusy)) lock.Wait(mIdle);
}

bool PressQueue::Waiting() {
    MutexLock lock(mMutex);
    return !mWaiting.empty();
}

void PressQueue::Stop() {
    {
        MutexLock lock(mMutex);
        mStopping = true;
        mWaiting.clear();
    }
    mWork.notify_all();
    mIdle.notify_all();
    if (mThread.joinable()) mThread.join();
}

void PressQueue::Run() {
    MutexLock lock(mMutex);
    for (;;) {
        if (!mStopping && mWaiting.empty()) {
            // Awake for a moment: the next press of a quick sequence is taken without a
            // wake-up.
            const std::uint64_t seen = mSubmitted;
            lock.Unlock();
            const Clock::time_point awakeUntil = Clock::now() + kStayAwake;
            while (mSubmitted == seen && Clock::now() < awakeUntil) std::this_thread::yield();
            lock.Lock();
            mAsleep = true;
            while (!mStopping && mWaiting.empty()) lock.Wait(mWork);
            mAsleep = false;
        }
        if (mStopping) break;
        Press press = std::move(mWaiting.front());
        mWaiting.pop_front();
        mBusy = true;
        lock.Unlock();
        const bool tooLate = Clock::now() - press.arrived > mAllowedWait;
        try {
            (tooLate ? mLate : mAct)(press);
        } catch (...) {
            // A press that fails ends there, as an event does on the event thread.
        }
        lock.Lock();
        mBusy = false;
        if (mWaiting.empty()) mIdle.notify_all();
    }
    mBusy = false;
    mIdle.notify_all();
}
