// The press queue: presses are carried out in the order they arrived, whatever their kind;
// a press whose effect is the same however often it runs merges with the newest waiting
// press of its key and takes the later place, never past a go or a toggle; toggles never
// merge; a press that waited too long is dropped instead of carried out; beyond its bound
// the queue refuses.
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
using Kind = PressQueue::Kind;

struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> acted;
    std::vector<std::string> late;
    std::vector<std::string> refused;
};

/// A queue whose first press ("slow") is carried out only once `release` is set, so the
/// presses submitted meanwhile wait together.
struct HeldQueue {
    explicit HeldQueue(std::chrono::milliseconds allowedWait = 5s)
        : queue(
              [this](const Press& press) {
                  while (press.context == "slow" && !release) std::this_thread::sleep_for(1ms);
                  std::lock_guard<std::mutex> lock(seen.mutex);
                  seen.acted.emplace_back(press.context, press.presses);
              },
              [this](const Press& press) {
                  std::lock_guard<std::mutex> lock(seen.mutex);
                  seen.late.push_back(press.context);
              },
              [this](const Press& press) {
                  std::lock_guard<std::mutex> lock(seen.mutex);
                  seen.refused.push_back(press.context);
              },
              allowedWait) {
        Submit("slow", Kind::Switch);
        std::this_thread::sleep_for(20ms);
    }

    void Submit(const std::string& context, Kind kind,
                PressQueue::Clock::time_point arrived = PressQueue::Clock::now()) {
        Press press;
        press.action = "action";
        press.context = context;
        press.arrived = arrived;
        press.kind = kind;
        if (kind != Kind::Switch) press.sameness = "same";
        queue.Submit(std::move(press));
    }

    std::vector<std::pair<std::string, int>> Run() {
        release = true;
        queue.WaitUntilIdle();
        std::lock_guard<std::mutex> lock(seen.mutex);
        return seen.acted;
    }

    Seen seen;
    std::atomic<bool> release{false};
    PressQueue queue;
};

using Acted = std::vector<std::pair<std::string, int>>;

TEST(PressQueueTest, SelectionsMergeWithTheNewestWaitingPressOfTheirKeyAtTheLaterPlace) {
    HeldQueue held;
    held.Submit("A", Kind::Selection);
    held.Submit("B", Kind::Selection);
    held.Submit("A", Kind::Selection);
    // A, B, A: the last press was A, so A acts last, once for both.
    EXPECT_EQ(held.Run(), (Acted{{"slow", 1}, {"B", 1}, {"A", 2}}));
}

TEST(PressQueueTest, NothingMergesPastAGoOrAToggleAndTogglesNeverMerge) {
    HeldQueue held;
    held.Submit("A", Kind::Selection);
    held.Submit("go", Kind::Take);
    held.Submit("A", Kind::Selection);  // past the go: its own press
    held.Submit("auto", Kind::Switch);
    held.Submit("auto", Kind::Switch);  // a toggle's second press acts again
    held.Submit("go", Kind::Take);      // past a toggle: its own press
    held.Submit("B", Kind::Selection);
    held.Submit("go", Kind::Take);  // only a selection between: merged
    EXPECT_EQ(held.Run(), (Acted{{"slow", 1},
                                 {"A", 1},
                                 {"go", 1},
                                 {"A", 1},
                                 {"auto", 1},
                                 {"auto", 1},
                                 {"B", 1},
                                 {"go", 2}}));
}

TEST(PressQueueTest, PressesAreTakenInTheOrderTheyArrivedAndLateOnesAreDropped) {
    HeldQueue held(2s);
    const auto now = PressQueue::Clock::now();
    held.Submit("a", Kind::Selection, now);
    held.Submit("old", Kind::Selection, now - 5s);
    // Stamped before "a" (a hold's stop handed over a moment late): it goes before.
    held.Submit("stop", Kind::Switch, now - 1ms);
    EXPECT_EQ(held.Run(), (Acted{{"slow", 1}, {"stop", 1}, {"a", 1}}));
    std::lock_guard<std::mutex> lock(held.seen.mutex);
    EXPECT_EQ(held.seen.late, std::vector<std::string>{"old"});
}

TEST(PressQueueTest, AFloodOfTogglePressesIsRefusedBeyondTheBound) {
    HeldQueue held;
    for (size_t press = 0; press < PressQueue::kMaxWaiting + 3; ++press) {
        held.Submit("toggle", Kind::Switch);
    }
    const Acted acted = held.Run();
    EXPECT_EQ(acted.size(), 1 + PressQueue::kMaxWaiting);
    std::lock_guard<std::mutex> lock(held.seen.mutex);
    EXPECT_EQ(held.seen.refused, std::vector<std::string>(3, "toggle"));
}

}  // namespace
