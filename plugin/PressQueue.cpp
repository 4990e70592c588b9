/*
 * Carries out key presses either on the caller's thread, between TryTakeTurn and EndTurn, or on a
 * thread that drains what Submit queued. One mutex guards the deque and the busy, slow and
 * stopping flags, and handlers run with it released. A turn that was granted must be ended with
 * EndTurn, or WaitUntilIdle blocks until Stop.
 */
#include "PressQueue.h"

#include <algorithm>

PressQueue::PressQueue(Handler act, Handler late, std::chrono::milliseconds allowedWait)
    : mAct(std::move(act)),
      mLate(std::move(late)),
      mAllowedWait(allowedWait),
      mThread([this] { Run(); }) {}

PressQueue::~PressQueue() {
    Stop();
}

bool PressQueue::TryTakeTurn() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mStopping || mBusy || mSlow || !mWaiting.empty()) return false;
    mBusy = true;
    return true;
}

void PressQueue::EndTurn(Clock::duration took) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBusy = false;
        // Strictly longer counts as slow: 50 ms is still quick.
        mSlow = took > kQuickPress;
    }
    mChanged.notify_all();
}

void PressQueue::Submit(Press press) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping) return;
        const auto waiting =
            std::find_if(mWaiting.begin(), mWaiting.end(),
                         [&](const Press& queued) { return queued.context == press.context; });
        if (waiting != mWaiting.end()) {
            // The key was pressed again before its press could act: one act serves both,
            // timed from the newer press.
            waiting->arrived = press.arrived;
            // The merged press keeps its place in the deque, and its entry was already announced,
            // so no new notification is needed.
            waiting->action = std::move(press.action);
            ++waiting->presses;
            return;
        }
        mWaiting.push_back(std::move(press));
    }
    mChanged.notify_all();
}

void PressQueue::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mStopping || (mWaiting.empty() && !mBusy); });
}

void PressQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        mWaiting.clear();
    }
    mChanged.notify_all();
    // The lock is released by now because Run needs it to finish. A second Stop finds nothing to
    // join. A handler on the press thread must not call Stop, as the thread would join itself.
    if (mThread.joinable()) mThread.join();
}

void PressQueue::Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || !mWaiting.empty(); });
        if (mStopping) return;
        // Once taken out, this press no longer merges with a new one of the same key, which queues
        // separately.
        Press press = std::move(mWaiting.front());
        mWaiting.pop_front();
        mBusy = true;
        lock.unlock();
        const Clock::time_point start = Clock::now();
        const bool tooLate = start - press.arrived > mAllowedWait;
        try {
            (tooLate ? mLate : mAct)(press);
        } catch (...) {
            // A press that fails ends there, as an event does on the event thread.
        }
        const Clock::duration took = Clock::now() - start;
        lock.lock();
        mBusy = false;
        // A late press says nothing about how fast mAct is, so mSlow keeps its value.
        if (!tooLate) mSlow = took > kQuickPress;
        mChanged.notify_all();
    }
}
