// The press queue: presses of one key that wait together act once, a press that waited
// too long is dropped instead of carried out, and the event thread takes its turn only
// while presses are quick and none waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "PressQueue.h"

namespace {

using namespace std::chrono_literals;
using Press = PressQueue::Press;

struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> acted;
    std::vector<std::string> late;
};

TEST(PressQueueTest, PressesOfAKeyThatWaitTogetherActOnceAndLateOnesAreDropped) {
    Seen seen;
    std::atomic<bool> release{false};
    PressQueue queue(
        [&](const Press& press) {
            // The first press plays a Vorlane that answers slowly.
            while (press.context == "slow" && !release) std::this_thread::sleep_for(1ms);
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.acted.emplace_back(press.context, press.presses);
        },
        [&](const Press& press) {
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.late.push_back(press.context);
        },
        2s);
    const auto now = PressQueue::Clock::now;
    queue.Submit({"shot", "slow", now()});
    std::this_thread::sleep_for(20ms);
    // While it runs: an old press of "a", three presses of "b", one fresh press of "c".
    queue.Submit({"shot", "a", now() - 5s});
    for (int press = 0; press < 3; ++press) queue.Submit({"shot", "b", now()});
    std::this_thread::sleep_for(200ms);
    queue.Submit({"shot", "c", now()});
    release = true;
    queue.WaitUntilIdle();
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.acted,
              (std::vector<std::pair<std::string, int>>{{"slow", 1}, {"b", 3}, {"c", 1}}));
    EXPECT_EQ(seen.late, std::vector<std::string>{"a"});
}

TEST(PressQueueTest, TheCallerTakesItsTurnOnlyWhilePressesAreQuickAndNoneWaits) {
    PressQueue queue([](const Press&) { std::this_thread::sleep_for(1ms); }, [](const Press&) {},
                     1s);
    ASSERT_TRUE(queue.TryTakeTurn());
    // While the turn lasts, nothing else is carried out and no second turn is given.
    EXPECT_FALSE(queue.TryTakeTurn());
    queue.EndTurn(PressQueue::kQuickPress + 1ms);
    // After a slow press, presses go through the queue until one is quick again.
    EXPECT_FALSE(queue.TryTakeTurn());
    queue.Submit({"shot", "k", PressQueue::Clock::now()});
    queue.WaitUntilIdle();
    EXPECT_TRUE(queue.TryTakeTurn());
    queue.EndTurn(1ms);
}

}  // namespace
