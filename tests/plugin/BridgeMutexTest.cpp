// The bridge lock lets a waiting key press in before the polling thread's next group of
// calls, however eagerly the polling thread takes the lock again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "BridgeMutex.h"

namespace {

using namespace std::chrono_literals;

TEST(BridgeMutexTest, AWaitingForegroundHolderGoesBeforeTheNextBackgroundHold) {
    BridgeMutex bridgeMutex;
    std::atomic<bool> stop{false};
    std::atomic<int> backgroundHolds{0};
    // Plays a catalogue read: one short group of calls after the other, no pause between.
    std::thread reader([&] {
        while (!stop) {
            BackgroundBridgeLock hold(bridgeMutex);
            ++backgroundHolds;
            std::this_thread::sleep_for(2ms);
        }
    });
    while (backgroundHolds < 3) std::this_thread::yield();

    int worstWait = 0;
    for (int press = 0; press < 20; ++press) {
        const int before = backgroundHolds;
        {
            std::lock_guard<BridgeMutex> pressLock(bridgeMutex);
            // The hold in flight when the press came, and at most one that began while
            // this thread was on its way into lock().
            worstWait = std::max(worstWait, backgroundHolds - before);
        }
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    reader.join();
    EXPECT_LE(worstWait, 2);
}

TEST(BridgeMutexTest, HoldersExcludeEachOtherAndSeeTheSelectionCount) {
    BridgeMutex bridgeMutex;
    int inside = 0;
    int overlaps = 0;
    const auto work = [&](bool background) {
        for (int round = 0; round < 2000; ++round) {
            if (background)
                bridgeMutex.lock_background();
            else
                bridgeMutex.lock();
            overlaps += inside++ != 0;
            bridgeMutex.CountLayerSelection();
            --inside;
            bridgeMutex.unlock();
        }
    };
    std::thread foreground(work, false);
    std::thread background(work, true);
    foreground.join();
    background.join();
    EXPECT_EQ(overlaps, 0);
    bridgeMutex.lock();
    EXPECT_EQ(bridgeMutex.LayerSelections(), 4000u);
    bridgeMutex.unlock();
}

}  // namespace
