/*
 * Checks named, timed calls through their visible effects: a promise shows that a call ran, and an
 * atomic counter shows that one did not. The 20s waits only bound a failing run, since a fulfilled
 * promise ends them early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "DeferredCalls.h"

namespace {

using namespace std::chrono_literals;

TEST(DeferredCalls, RunsACallWhenDueAndNotWhenCancelledOrReplaced) {
    DeferredCalls calls;
    std::promise<std::string> ran;
    std::atomic<int> cancelledRuns{0};
    calls.Schedule("cancelled", 50ms, [&] { ++cancelledRuns; });
    calls.Schedule("replaced", 50ms, [&] { ran.set_value("first"); });
    calls.Schedule("replaced", 100ms, [&] { ran.set_value("second"); });
    EXPECT_TRUE(calls.Cancel("cancelled"));
    EXPECT_FALSE(calls.Cancel("never scheduled"));
    const auto started = DeferredCalls::Clock::now();
    auto result = ran.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(result.get(), "second");
    // 90ms lies between the replaced 50ms and the new 100ms, with slack because the clock is read
    // after scheduling.
    EXPECT_GE(DeferredCalls::Clock::now() - started, 90ms);
    calls.Stop();
    EXPECT_EQ(cancelledRuns, 0);
}

TEST(DeferredCalls, ACallMayScheduleAnotherAndAThrowingCallStopsNothing) {
    DeferredCalls calls;
    std::promise<void> done;
    calls.Schedule("first", 1ms, [&] {
        calls.Schedule("second", 1ms, [&] { done.set_value(); });
        // Thrown after "second" is scheduled, so `done` is fulfilled only if the exception leaves
        // later calls running.
        throw std::runtime_error("reported elsewhere");
    });
    EXPECT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
}

TEST(DeferredCalls, StopDropsWaitingCallsAndRefusesNewOnes) {
    // Declared outside the block so that it outlives `calls`, whose callbacks refer to it.
    std::atomic<int> runs{0};
    {
        DeferredCalls calls;
        calls.Schedule("later", 10ms, [&] { ++runs; });
        calls.Stop();
        calls.Schedule("after stop", 0ms, [&] { ++runs; });
    }
    EXPECT_EQ(runs, 0);
}

}  // namespace

namespace {

TEST(DeferredCalls, ACallCancelledWhileTheThreadWaitsForItIsNeverRun) {
    // The thread waits for the earliest call's time; cancelling that very call meanwhile
    // must neither run it nor leave the thread holding what was cancelled.
    DeferredCalls calls;
    std::atomic<int> runs{0};
    std::promise<void> later;
    calls.Schedule("soon", 200ms, [&] { ++runs; });
    calls.Schedule("later", 400ms, [&] { later.set_value(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(calls.Cancel("soon"));
    EXPECT_EQ(later.get_future().wait_for(20s), std::future_status::ready);
    // "later" is due 200ms after "soon", so a wrongly kept "soon" would have been counted by now.
    EXPECT_EQ(runs, 0);
}

}  // namespace
