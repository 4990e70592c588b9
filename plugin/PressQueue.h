#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

/// Key presses waiting for Vorlane, and the thread that carries them out.
///
/// While Vorlane answers quickly and nothing waits, the event thread carries a press out
/// itself (TryTakeTurn ... EndTurn): that is the shortest way from the key to Vorlane and
/// back to the host. Otherwise it only queues the press (stamped when it arrived) and goes
/// back to the host's other events at once, so a slow or stalled Vorlane never holds up a
/// terminate, a settings change or the reading of further presses for longer than the one
/// press it was already carrying out. The press thread takes the queued presses in the
/// order they came:
///   - a press that has waited longer than the allowed wait is handed to `late` instead
///     of being carried out, so a burst never replays against Vorlane long after;
///   - presses of one key that wait together act once (the newest arrival counts), so
///     the queue holds at most one press per key and grows with the keys, not the presses.
/// The thread starts in the constructor; Stop() (also run by the destructor) lets the
/// press in flight finish, drops the waiting ones and joins.
class PressQueue {
public:
    using Clock = std::chrono::steady_clock;

    struct Press {
        std::string action;
        std::string context;
        /// When the press reached the plugin.
        Clock::time_point arrived;
        /// How many presses of the key this one stands for.
        int presses = 1;
    };
    using Handler = std::function<void(const Press&)>;

    /// `act` and `late` run on the press thread; whatever they throw is dropped there.
    PressQueue(Handler act, Handler late, std::chrono::milliseconds allowedWait);
    ~PressQueue();

    PressQueue(const PressQueue&) = delete;
    PressQueue& operator=(const PressQueue&) = delete;

    /// A press that took longer than this makes the next ones go through the queue, until
    /// one is quick again.
    static constexpr std::chrono::milliseconds kQuickPress{50};

    /// True when the caller may carry a press out at once: none waits, none is being
    /// carried out and the last one was quick. The queue then counts as busy until EndTurn.
    bool TryTakeTurn();
    /// Ends a turn taken with TryTakeTurn; `took` is how long the press took.
    void EndTurn(Clock::duration took);
    void Submit(Press press);
    /// Waits until no press waits and none is being carried out.
    void WaitUntilIdle();
    void Stop();

private:
    void Run();

    const Handler mAct;
    const Handler mLate;
    const std::chrono::milliseconds mAllowedWait;
    std::mutex mMutex;
    std::condition_variable mChanged;
    /// The waiting presses, at most one per key, oldest first.
    std::deque<Press> mWaiting;
    bool mBusy = false;
    /// The last press took longer than kQuickPress.
    bool mSlow = false;
    bool mStopping = false;
    /// The press thread; declared last, so it starts after everything it uses.
    std::thread mThread;
};
