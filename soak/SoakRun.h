#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "Judge.h"
#include "Pictures.h"
#include "Report.h"
#include "Script.h"
#include "Simulator.h"
#include "SoakHost.h"

namespace automation {
class AutomationConnection;
}

/// One soak: the real vorlane-keys, started as a host starts it, and the real vorlane-sim,
/// with the scripted host between them, playing a Script for its time while the Judge
/// watches the record.
///
/// Everything runs on the calling thread but the host's reader: the steps at their times,
/// and between them, every few tens of milliseconds, a look at the record (the host's
/// frames, the simulator's calls and state) and the Judge's checks. A progress line comes
/// every so often; a violation is printed when it is found, with the seed, the time, the
/// steps before it and the command that replays the run.
class SoakRun {
public:
    struct Options {
        std::uint64_t seed = 1;
        double seconds = 600;
        /// Ends the run early (the steps up to then are those of the whole run).
        std::optional<double> stopAfter;
        /// How the run was asked for, for the replay command.
        std::string replayCommand;
        std::string makeCommand;
        /// The plugin folder whose vorlane-keys runs; empty: this build's.
        std::string pluginFolder;
        /// Prints every step as it is carried out.
        bool trace = false;
    };

    explicit SoakRun(Options options);
    ~SoakRun();

    /// Plays the whole run and prints the report; the number of violations.
    int Run();
    /// Asks a running soak to end early (from a signal handler): it stops playing, lets the
    /// programs go and prints its report.
    static void Interrupt() { sInterrupted = true; }

private:
    void Start();
    void Tick();
    void Execute(const Step& step);
    void ShowPage(std::size_t page);
    void Finish();
    /// Another operator's call to Vorlane; nothing when Vorlane cannot be reached.
    std::optional<nlohmann::json> World(const std::string& op, const nlohmann::json& arguments);
    /// Takes what the simulator logged before it goes away.
    void DrainVorlane();
    void SampleResources(bool atEnd);
    void OnViolation(const std::string& kind, const std::string& detail,
                     std::chrono::steady_clock::time_point around);
    double Elapsed() const;
    void Progress();

    Options mOptions;
    Script mScript;
    Report mReport;
    Pictures mPictures;
    std::unique_ptr<Simulator> mVorlane;
    std::unique_ptr<SoakHost> mHost;
    std::unique_ptr<ChildProcess> mPlugin;
    std::unique_ptr<Judge> mJudge;
    /// The other operator's own connection to Vorlane.
    std::unique_ptr<automation::AutomationConnection> mWorld;
    int mWorldConnections = 0;
    /// When the soak began, and when its steps began (after the start-up).
    std::chrono::steady_clock::time_point mStarted;
    std::chrono::steady_clock::time_point mStepsFrom;
    std::size_t mPage = 0;
    bool mPageShown = false;
    bool mLaunched = false;
    bool mVorlaneUp = true;
    bool mAsleep = false;
    bool mCrashed = false;
    double mNextProgress = 0;
    double mNextSample = 0;
    bool mSampledFirstMinute = false;
    /// The steps of the last minute, for a violation's report.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> mRecent;
    /// Every step as it is carried out (--trace).
    bool mTrace = false;
    int mViolationsPrinted = 0;
    static inline std::atomic<bool> sInterrupted{false};
};
