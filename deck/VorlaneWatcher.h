#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

/// Looks at Vorlane at a steady pace: does it answer, and what does it show.
///
/// One thread owns the automation connection (through `call`) and is the
/// only one that uses it: each cycle asks IsVorlaneRunning, then sim.State,
/// and hands the result to `observed` (on this thread). A stop request from
/// the page is queued and sent by the same thread. The destructor sets the
/// stop flag, wakes the thread and joins it.
class VorlaneWatcher {
public:
    /// Sends one request and returns its result; throws on any failure.
    using Caller = std::function<nlohmann::json(const std::string& operation,
                                                const nlohmann::json& arguments)>;
    /// Drops the connection, so the next call connects again.
    using Disconnector = std::function<void()>;
    using Observer = std::function<void(bool answering, const nlohmann::json& state)>;

    VorlaneWatcher(Caller call, Disconnector disconnect, std::chrono::milliseconds interval,
                   Observer observed);
    ~VorlaneWatcher();

    VorlaneWatcher(const VorlaneWatcher&) = delete;
    VorlaneWatcher& operator=(const VorlaneWatcher&) = delete;

    /// Look again now instead of at the end of the interval.
    void LookNow();
    /// Ask the simulated Vorlane to quit (sim.Quit), then look again.
    void RequestQuit();

private:
    void Run();

    Caller call;
    Disconnector disconnect;
    std::chrono::milliseconds interval;
    Observer observed;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool lookNow = false;
    bool quitRequested = false;
    /// The watching thread; it alone uses the automation connection.
    std::thread thread;
};
