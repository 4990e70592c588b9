#include "PollingThread.h"

PollingThread::~PollingThread() { Stop(); }

void PollingThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}
