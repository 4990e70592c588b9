#include "BridgeMutex.h"

void BridgeMutex::lock() {
    std::unique_lock<std::mutex> guard(mMutex);
    ++mForegroundWaiting;
    mReleased.wait(guard, [this] { return !mHeld; });
    --mForegroundWaiting;
    mHeld = true;
}

void BridgeMutex::lock_background() {
    std::unique_lock<std::mutex> guard(mMutex);
    mReleased.wait(guard, [this] { return !mHeld && mForegroundWaiting == 0; });
    mHeld = true;
}

void BridgeMutex::unlock() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mHeld = false;
    }
    mReleased.notify_all();
}
