/*
 * Polls Vorlane from one background thread and reports each look through a callback. Other threads
 * only set flags under the mutex and notify; Run makes its slow calls without the lock, then waits
 * for the interval or a flag. A failed call becomes part of the result instead of ending the loop.
 */
#include "VorlaneWatcher.h"

// The thread member is declared last, so the mutex, condition variable and flags exist before Run
// starts.
VorlaneWatcher::VorlaneWatcher(Caller caller, Disconnector disconnector,
                               std::chrono::milliseconds period, Observer observer)
    : call(std::move(caller)),
      disconnect(std::move(disconnector)),
      interval(period),
      observed(std::move(observer)),
      thread([this] { Run(); }) {}

VorlaneWatcher::~VorlaneWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void VorlaneWatcher::LookNow() {
    {
        std::lock_guard lock(mutex);
        lookNow = true;
    }
    wake.notify_all();
}

void VorlaneWatcher::RequestQuit() {
    {
        std::lock_guard lock(mutex);
        quitRequested = true;
    }
    wake.notify_all();
}

void VorlaneWatcher::Run() {
    for (;;) {
        bool quit = false;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            // Reading and clearing the flag under one lock merges the requests made so far into
            // one sim.Quit; a later one waits for the next cycle.
            quit = quitRequested;
            quitRequested = false;
        }
        if (quit) {
            try {
                call("sim.Quit", nlohmann::json::array());
            } catch (const std::exception&) {
                // Already gone, or not a simulator: the next look tells.
            }
            disconnect();
        }
        bool answering = false;
        nlohmann::json state;
        try {
            auto running = call("IsVorlaneRunning", nlohmann::json::array());
            answering = running.is_boolean() && running.get<bool>();
        } catch (const std::exception&) {
            // A failed call leaves the connection in doubt; a fresh one next time
            // also notices a Vorlane that was restarted in between.
            disconnect();
        }
        if (answering) {
            try {
                state = call("sim.State", nlohmann::json::array());
            } catch (const std::exception&) {
                state = nullptr;
            }
        }
        try {
            observed(answering, state);
        } catch (const std::exception&) {
        }
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so a flag set during the calls above starts the
        // next cycle at once.
        wake.wait_for(lock, interval, [this] { return stopping || lookNow || quitRequested; });
        lookNow = false;
    }
}
