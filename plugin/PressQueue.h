#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "Mutex.h"

/// The one ordered way from the operator's inputs to Vorlane: every input that acts on
/// Vorlane (a key press of any kind, a dial push, a tap on the strip, the stop of a
/// finished hold) waits here, stamped with the time its event was read, and the press
/// thread carries them out one at a time, in the order they arrived, whatever their kind.
///
/// Actors: the event thread submits (the deferred-call thread too, and the press thread
/// itself, for a finished hold) and never waits for a press; the press thread, started in
/// the constructor and stopped
/// (flag, notify, join) by Stop or the destructor, takes the oldest waiting press:
///   - a press that has waited longer than the allowed wait is handed to `late` instead of
///     being carried out, so a burst never replays against Vorlane long after;
///   - a press whose effect is the same however often it runs (it has a `sameness`)
///     replaces the newest waiting press of the same key and the same sameness, and takes
///     the later place in the order, but only while nothing but selections waits after
///     that press: moved past a go or a toggle, a press would change what they act on;
///   - at most kMaxWaiting presses wait; a press beyond that is handed to `refused`.
/// After a press the thread stays awake for a moment before it sleeps, so that the next
/// press of a quick sequence needs no wake-up.
class PressQueue {
public:
    using Clock = std::chrono::steady_clock;

    /// What a press is, for the rules above.
    enum class Kind {
        Selection,  ///< puts shots in preview: a shot, multishot key or dial push
        Take,       ///< go: a go key or a tap on the strip
        Switch,     ///< changes a toggle: a toggle key's press or a finished hold's stop
    };

    struct Press {
        std::string action;
        std::string context;
        /// When the event that made the press was read.
        Clock::time_point arrived;
        Kind kind = Kind::Selection;
        /// Presses of one key (one context) merge only when this is the same: the part that
        /// makes a press names its effect here (a shot key's selection, a dial push of its shot,
        /// a dial's tap, a go), so presses of one context that differ never merge; empty for
        /// presses that never merge.
        std::string sameness;
        /// How many presses this one stands for.
        int presses = 1;
        /// The stop of a hold that lasted the whole hold time; `arrived` is when it ended.
        bool finishesHold = false;
        /// A dial push: the shot the strip showed when the dial was pushed.
        int shotId = 0;
        std::string shotName;
        std::uint8_t layer = 0;
        std::size_t position = 0;

        /// A press of `action`'s key or dial `context`, read at `arrived`.
        static Press Make(std::string_view action, const std::string& context,
                          Clock::time_point arrived, Kind kind, std::string sameness = {}) {
            Press press;
            press.action = action;
            press.context = context;
            press.arrived = arrived;
            press.kind = kind;
            press.sameness = std::move(sameness);
            return press;
        }
    };
    using Handler = std::function<void(const Press&)>;

    /// More presses than any operator makes within the allowed wait (a second): a press
    /// waits at most that long, so beyond this many only a flood can be waiting.
    static constexpr std::size_t kMaxWaiting = 64;
    /// How long the press thread stays awake after a press before it sleeps.
    static constexpr std::chrono::milliseconds kStayAwake{3};

    /// `act` runs on the press thread; `late` there too, or on a submitting thread that
    /// finds presses waiting past their time; `refused` on the submitting thread. Whatever
    /// they throw is dropped. They run without the queue's lock, so `act` may submit (a
    /// toggle's press that finds its hold already complete hands over the stop).
    PressQueue(Handler act, Handler late, Handler refused, std::chrono::milliseconds allowedWait);
    ~PressQueue();

    PressQueue(const PressQueue&) = delete;
    PressQueue& operator=(const PressQueue&) = delete;

    /// Queues `press`; never waits for a press in flight.
    void Submit(Press press);
    /// Waits until no press waits and none is being carried out.
    void WaitUntilIdle();
    /// Some press waits for its turn (the one being carried out does not count).
    bool Waiting();
    /// Lets the press in flight finish, drops the waiting ones and joins.
    void Stop();

private:
    /// The press thread: waits for a press, briefly awake first, and carries it out.
    void Run();

    const Handler mAct;
    const Handler mLate;
    const Handler mRefused;
    const std::chrono::milliseconds mAllowedWait;
    Mutex mMutex;
    /// Wakes the press thread: a press or a stop came.
    std::condition_variable mWork;
    /// Wakes WaitUntilIdle: a press was carried out.
    std::condition_variable mIdle;
    /// The waiting presses, oldest first.
    std::deque<Press> mWaiting GUARDED_BY(mMutex);
    /// Submits so far, read without the lock while the press thread stays awake.
    std::atomic<std::uint64_t> mSubmitted{0};
    /// The press thread sleeps on mWork (a submit must notify it).
    bool mAsleep GUARDED_BY(mMutex) = false;
    bool mBusy GUARDED_BY(mMutex) = false;
    bool mStopping GUARDED_BY(mMutex) = false;
    /// The press thread; declared last, so it starts after everything it uses.
    std::thread mThread;
};
