// The bridge lock lets a waiting key press in before the polling thread's next group of
// calls, however eagerly the polling thread takes the lock again; a press with a deadline
// gives up at it; the bridge slot never waits for a holder.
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
            HeldBridge hold(bridgeMutex, HeldBridge::Priority::Background);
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

TEST(BridgeMutexTest, HoldersExcludeEachOther) {
    BridgeMutex bridgeMutex;
    int inside = 0;
    int overlaps = 0;
    const auto work = [&](HeldBridge::Priority priority) {
        for (int round = 0; round < 2000; ++round) {
            HeldBridge hold(bridgeMutex, priority);
            overlaps += inside++ != 0;
            --inside;
        }
    };
    std::thread foreground(work, HeldBridge::Priority::Press);
    std::thread background(work, HeldBridge::Priority::Background);
    foreground.join();
    background.join();
    EXPECT_EQ(overlaps, 0);
}

TEST(BridgeMutexTest, APressGivesUpAtItsDeadlineAndTheSlotNeverWaits) {
    BridgeMutex bridgeMutex;
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // Plays a link thread stuck in a call.
    std::thread stuck([&] {
        HeldBridge hold(bridgeMutex, HeldBridge::Priority::Background);
        holding = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    while (!holding) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    {
        HeldBridge press(bridgeMutex, start + 100ms);
        EXPECT_TRUE(press.TimedOut());
        EXPECT_FALSE(press);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
    // A launch or a terminate changes the slot while the lock is held.
    EXPECT_EQ(bridgeMutex.ExchangePluginBridge(nullptr), nullptr);
    EXPECT_EQ(bridgeMutex.PluginBridge(), nullptr);
    release = true;
    stuck.join();
    // The lock is free again for a background holder, even after a press gave up.
    HeldBridge after(bridgeMutex, HeldBridge::Priority::Background);
    EXPECT_FALSE(after.TimedOut());
}

}  // namespace
