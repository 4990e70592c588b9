#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "PollingThread.h"

namespace {

using namespace std::chrono_literals;

TEST(PollingThreadTest, StopWakesALongSleepAndJoins) {
    PollingThread thread;
    std::promise<bool> sleepResult;
    std::atomic<bool> sleeping{false};
    thread.Start([&] {
        sleeping = true;
        // An hour: the test only ends if Stop() cuts the sleep short.
        sleepResult.set_value(thread.SleepFor(std::chrono::hours(1)));
    });
    while (!sleeping) std::this_thread::yield();
    thread.Stop();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_FALSE(sleepResult.get_future().get());
}

TEST(PollingThreadTest, SleepRunsItsTimeWhenNotStopped) {
    PollingThread thread;
    std::promise<bool> sleepResult;
    thread.Start([&] { sleepResult.set_value(thread.SleepFor(1ms)); });
    EXPECT_TRUE(sleepResult.get_future().get());
    thread.Stop();
}

TEST(PollingThreadTest, NudgeEndsTheCurrentOrTheNextSleepWithoutStopping) {
    PollingThread thread;
    std::promise<void> nudgedBeforeSleeping;
    std::promise<std::vector<bool>> results;
    std::atomic<bool> sleeping{false};
    std::atomic<bool> firstSleepOver{false};
    thread.Start([&] {
        std::vector<bool> woken;
        sleeping = true;
        woken.push_back(thread.SleepFor(std::chrono::hours(1)));  // nudged while asleep
        firstSleepOver = true;
        nudgedBeforeSleeping.get_future().wait();
        woken.push_back(thread.SleepFor(std::chrono::hours(1)));  // nudged before it began
        results.set_value(woken);
    });
    while (!sleeping) std::this_thread::yield();
    // The first nudge may come just before the sleep starts: it ends that sleep all the same.
    thread.Nudge();
    while (!firstSleepOver) std::this_thread::yield();
    thread.Nudge();
    nudgedBeforeSleeping.set_value();
    EXPECT_EQ(results.get_future().get(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(thread.Joinable());
    thread.Stop();
}

TEST(PollingThreadTest, StartJoinsABodyThatEndedByItself) {
    PollingThread thread;
    std::atomic<int> runs{0};
    std::promise<void> firstEnded;
    thread.Start([&] {
        ++runs;
        firstEnded.set_value();
    });
    firstEnded.get_future().wait();
    // The ended thread is still held until someone joins it.
    EXPECT_TRUE(thread.Joinable());
    std::promise<bool> secondSlept;
    thread.Start([&] {
        ++runs;
        secondSlept.set_value(thread.SleepFor(1ms));
    });
    EXPECT_TRUE(secondSlept.get_future().get());
    thread.Stop();
    // After a Stop() a new body's sleeps run their full time again.
    std::promise<bool> thirdSlept;
    thread.Start([&] {
        ++runs;
        thirdSlept.set_value(thread.SleepFor(1ms));
    });
    EXPECT_TRUE(thirdSlept.get_future().get());
    thread.Stop();
    EXPECT_EQ(runs, 3);
}

TEST(PollingThreadTest, StopWithoutThreadAndDestructorAreSafe) {
    PollingThread idle;
    idle.Stop();
    EXPECT_FALSE(idle.Joinable());
    std::atomic<bool> woken{false};
    {
        PollingThread running;
        running.Start([&] { woken = !running.SleepFor(std::chrono::hours(1)); });
    }
    EXPECT_TRUE(woken);
}

}  // namespace

namespace {

TEST(RunGuardedCycleTest, ErrorsAreLoggedAndTheWorkerCarriesOn) {
    std::vector<std::string> lines;
    const auto log = [&](const std::string& line) { lines.push_back(line); };

    EXPECT_TRUE(RunGuardedCycle([] { return true; }, log));
    EXPECT_FALSE(RunGuardedCycle([] { return false; }, log));
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(RunGuardedCycle([]() -> bool { throw std::out_of_range("position 12"); }, log));
    EXPECT_TRUE(RunGuardedCycle([]() -> bool { throw 42; }, log));
    EXPECT_EQ(lines, (std::vector<std::string>{"ERROR: Polling cycle skipped: position 12",
                                               "ERROR: Polling cycle skipped: unknown error"}));

    // A log line that cannot be sent is no reason to end the worker either.
    EXPECT_TRUE(RunGuardedCycle([]() -> bool { throw std::runtime_error("cycle"); },
                                [](const std::string&) { throw std::runtime_error("send"); }));
}

}  // namespace
