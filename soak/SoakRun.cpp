/*
 * Plays a script of timed steps against two child processes, the plugin and a simulator of
 * Vorlane, and reports what the judge finds wrong. Run calls Start, then alternates Tick, which
 * hands new frames, calls and state to the judge, with Execute, which carries out one step and
 * tells the judge what it changed. The steps keep flags for whether the simulator is up or asleep,
 * and calls to it depend on them, since a stopped process cannot answer. Finish brings everything
 * back to a quiet state, makes the last checks and closes the host; a crash or an interrupt during
 * the steps skips it.
 */
#include "SoakRun.h"

#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "ActionIds.h"
#include "AutomationConnection.h"
#include "BuildPaths.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// How often the soak looks at the record between steps.
constexpr auto kTick = 40ms;

// The text of the plugin's "-info" argument. The device id must be the one the host's events name,
// so both take it from SoakHost::kDevice.
std::string PluginInfo() {
    return nlohmann::json{
        {"application", {{"language", "en"}, {"platform", "linux"}, {"version", "6.5.0"}}},
        {"plugin", {{"uuid", "net.nimbrel.vorlane"}, {"version", "1.0.0"}}},
        {"devicePixelRatio", 1},
        {"devices",
         {{{"id", SoakHost::kDevice},
           {"name", "Soak Deck"},
           {"size", {{"columns", 5}, {"rows", 3}}},
           {"type", 0}}}}}
        .dump();
}

}  // namespace

// The initialisers read mOptions, not the parameter, which has been moved from by then. This
// relies on mOptions being declared before mScript and mPictures.
SoakRun::SoakRun(Options options)
    : mOptions(std::move(options)),
      mScript(mOptions.seed, mOptions.seconds),
      mPictures(mOptions.pluginFolder.empty() ? build_paths::PluginFolder()
                                              : mOptions.pluginFolder) {
    // Start builds the program path and the working directory from this field, so the default is
    // stored as well. mPictures works it out for itself because it is built before this body runs.
    if (mOptions.pluginFolder.empty()) mOptions.pluginFolder = build_paths::PluginFolder();
}

SoakRun::~SoakRun() {
    // A plugin or a simulator stopped for a sleep must be able to end.
    if (mPlugin) mPlugin->Kill(SIGCONT);
    // A pid of 0 would make kill signal the soak's own process group, and a negative one other
    // processes, hence the test.
    if (mVorlane && mVorlane->Pid() > 0) ::kill(mVorlane->Pid(), SIGCONT);
}

// Seconds since Start set mStarted, so the start-up counts. Script times count from mStepsFrom
// instead: after a start-up of 2 s, a step at 5.0 is traced at about 7 s.
double SoakRun::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - mStarted).count();
}

// Counts every violation but prints only the first 40. The time in `around` is the moment the
// violation is about, which can lie before the moment it is found; it selects the steps that are
// listed.
void SoakRun::OnViolation(const std::string& kind, const std::string& detail,
                          Clock::time_point around) {
    ++mReport.violations[kind];
    ++mViolationsPrinted;
    // The 41st violation prints the notice and later ones print nothing. The report's count was
    // raised above, so the result of Run still includes them.
    if (mViolationsPrinted > 40) {
        if (mViolationsPrinted == 41) std::printf("(further violations only counted)\n");
        return;
    }
    std::printf("VIOLATION (%s) at %.3f s, seed %llu: %s\n", kind.c_str(), Elapsed(),
                static_cast<unsigned long long>(mOptions.seed), detail.c_str());
    std::printf("  the last inputs and faults before it:\n");
    std::vector<std::string> before;
    // For a violation around 100 s this takes the steps from 94 s to 100.2 s. Execute has already
    // dropped steps more than a minute older than the newest one.
    for (const auto& [at, step] : mRecent) {
        if (at <= around + 200ms && at >= around - 6s) before.push_back(step);
    }
    // Keeps the latest 16: of 20 steps, first is 4 and steps 4 to 19 are printed. The test comes
    // before the subtraction because an unsigned size would wrap with fewer than 16.
    const std::size_t first = before.size() > 16 ? before.size() - 16 : 0;
    for (std::size_t index = first; index < before.size(); ++index) {
        std::printf("    %s\n", before[index].c_str());
    }
    std::printf("  replay: %s\n      or: %s\n", mOptions.makeCommand.c_str(),
                mOptions.replayCommand.c_str());
    std::fflush(stdout);
}

// Starts the simulator and the host before the plugin, whose environment needs the socket path and
// whose arguments need the port. Throws when the plugin does not connect within 20 s, or does not
// register within another 20 s.
void SoakRun::Start() {
    mVorlane = std::make_unique<Simulator>(Simulator::ForShow(Script::ShowFile()));
    // The callback reaches mPictures through this. mPictures is declared before mHost, so it is
    // destroyed later and is there as long as the host can ask for a name.
    mHost = std::make_unique<SoakHost>(
        [this](const std::string& picture) { return mPictures.NameOf(picture); });
    mStarted = Clock::now();
    mJudge = std::make_unique<Judge>(
        mReport,
        [this](const std::string& kind, const std::string& detail, Clock::time_point around) {
            OnViolation(kind, detail, around);
        },
        mStarted);
    mJudge->Trace(mOptions.trace);
    ChildProcess::Options child;
    child.program = mOptions.pluginFolder + "/vorlane-keys";
    child.arguments = {"-port",          std::to_string(mHost->Port()),
                       "-pluginUUID",    "SOAKPLUGINUUID",
                       "-registerEvent", "registerPlugin",
                       "-info",          PluginInfo()};
    child.workingDirectory = mOptions.pluginFolder;
    child.environment = {{"VORLANE_AUTOMATION_SOCKET", mVorlane->SocketPath()}};
    child.unsetEnvironment = {"VORLANE_CALL_TIMEOUT_MS", "VORLANE_AUTOMATION_ENDPOINT"};
    mPlugin = std::make_unique<ChildProcess>(child);
    if (!mHost->Accept(20s)) throw std::runtime_error("vorlane-keys did not connect to the host");
    // The registration is stored by the host's reader thread some time after Accept returns, so it
    // is polled every 10 ms.
    const Clock::time_point deadline = Clock::now() + 20s;
    while (!mHost->Registration() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!mHost->Registration()) throw std::runtime_error("vorlane-keys did not register");
    mJudge->VorlaneRunning(true, Clock::now());
    ShowPage(0);
    mHost->Send({{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane.exe"}}}});
    mJudge->Launched(true, Clock::now());
    mLaunched = true;
    // The steps' clock starts only now, so a slow start-up does not make the first steps late.
    mStepsFrom = Clock::now();
    std::printf("soak: seed %llu, %.0f s, plugin pid %d, Vorlane pid %d\n",
                static_cast<unsigned long long>(mOptions.seed), mOptions.seconds,
                static_cast<int>(mPlugin->Pid()), static_cast<int>(mVorlane->Pid()));
    std::fflush(stdout);
}

// Hides the keys of the page shown before, then shows those of the new one. The first call has
// nothing to hide, and showing the current page again hides and shows each of its keys. The page
// must be a valid index into Script::Pages(), as it is not checked.
void SoakRun::ShowPage(std::size_t page) {
    static const std::vector<std::vector<PlacedKey>> kPages = Script::Pages();
    if (mPageShown) {
        for (const PlacedKey& key : kPages[mPage]) {
            mHost->SendEvent("willDisappear", key.action, key.context,
                             mHost->KeyPayload(key.context));
            mJudge->KeyHidden(key.context);
        }
    }
    mPage = page;
    mPageShown = true;
    for (const PlacedKey& key : kPages[page]) {
        // A key gets the script's settings only the first time it is shown. When its page comes
        // back, it keeps what the settings page or the plugin has stored since.
        if (!mHost->KeyOf(key.context)) {
            SoakHost::Key placed;
            placed.action = key.action;
            placed.settings = key.settings;
            placed.isDial = key.isDial;
            placed.column = key.column;
            placed.row = key.row;
            mHost->PlaceKey(key.context, placed);
            mJudge->OperatorSettings(key.context, key.settings);
        }
        // Read once, so the judge gets exactly the settings that were sent. The reader thread can
        // store a "setSettings" at any time, and a second read could differ.
        const nlohmann::json payload = mHost->KeyPayload(key.context);
        const Clock::time_point sent =
            mHost->SendEvent("willAppear", key.action, key.context, payload);
        mJudge->KeyShown(key.context, key.action, payload["settings"], sent);
    }
}

// The connection is opened by the first call that needs it. An exception drops it, so the next
// call opens a new one under the next number. An empty result means that no answer came; an answer
// of null or false is still a result.
std::optional<nlohmann::json> SoakRun::World(const std::string& op,
                                             const nlohmann::json& arguments) {
    if (!mVorlaneUp || mAsleep) return std::nullopt;
    try {
        if (!mWorld) {
            mWorld =
                std::make_unique<automation::AutomationConnection>(mVorlane->SocketPath(), 1000ms);
            // The first call of the connection names it, so its calls are told from the
            // plugin's in the log.
            mWorld->Call(
                "GetShotIDByName",
                nlohmann::json::array({"soak world " + std::to_string(++mWorldConnections)}));
        }
        return mWorld->Call(op, arguments);
    } catch (const std::exception&) {
        mWorld.reset();
        return std::nullopt;
    }
}

// Must be called while the simulator still answers: before mVorlaneUp is cleared, before mAsleep
// is set, and before a restart. Otherwise it returns at once or the log is gone.
void SoakRun::DrainVorlane() {
    if (!mVorlaneUp || mAsleep) return;
    try {
        mJudge->Calls(mVorlane->Call("sim.TimedCalls"));
    } catch (const std::exception&) {
        // Gone already: what it logged is lost.
    }
}

void SoakRun::Tick() {
    // Taken before the record is read, so Look judges a moment whose frames and calls have already
    // been handed over, not one that came while they were being collected.
    const Clock::time_point now = Clock::now();
    mJudge->Frames(mHost->TakeFrames());
    if (mVorlaneUp && !mAsleep) {
        // A simulator that fails to answer is printed but is no violation, and the other checks of
        // this look still run.
        try {
            mJudge->Calls(mVorlane->Call("sim.TimedCalls"));
            const nlohmann::json state = mVorlane->Call("sim.State");
            mJudge->State(VorlaneState::FromJson(state), Clock::now());
        } catch (const std::exception& error) {
            std::printf("soak: the simulator did not answer: %s\n", error.what());
        }
    }
    mJudge->Settings(mHost->Deliveries(), mHost->StoredSettings());
    mJudge->Look(now);
    // mCrashed keeps the crash from being reported at each look. It also makes Run stop playing,
    // and keeps Finish from reporting the exit a second time.
    if (!mCrashed && !mPlugin->Running()) {
        mCrashed = true;
        const std::optional<int> signal = mPlugin->TerminatingSignal();
        // The process has ended, so nothing needs waiting for. A missing code is printed as -1.
        const std::optional<int> code = mPlugin->WaitForExit(0ms);
        OnViolation("crash",
                    "vorlane-keys ended by itself" +
                        (signal ? " on signal " + std::to_string(*signal)
                                : " with exit code " + std::to_string(code.value_or(-1))) +
                        "; its error output: " + mPlugin->Stderr(),
                    Clock::now());
    }
    const double elapsed = Elapsed();
    if (elapsed >= mNextSample && !mAsleep) {
        // Counts from the present time, so a late look does not cause a burst of samples to catch
        // up.
        mNextSample = elapsed + 5;
        SampleResources(false);
    }
    if (elapsed >= mNextProgress) Progress();
}

void SoakRun::Progress() {
    const double elapsed = Elapsed();
    // Runs of up to 180 s print a line every 10 s, longer ones every 60 s.
    mNextProgress = elapsed + (mOptions.seconds <= 180 ? 10 : 60);
    const int minutes = static_cast<int>(elapsed) / 60;
    const int seconds = static_cast<int>(elapsed) % 60;
    std::printf("[soak %d:%02d] %d inputs, %d changes in Vorlane, %d faults, %d violations\n",
                minutes, seconds, mReport.InputCount(), mReport.WorldCount(), mReport.FaultCount(),
                mReport.ViolationCount());
    std::fflush(stdout);
}

// Stores two samples in the report: the reference, once, and the one at the end. Figures read at
// other times are dropped.
void SoakRun::SampleResources(bool atEnd) {
    const ProcessFigures figures = ProcessFigures::Of(mPlugin->Pid());
    if (atEnd) {
        mReport.end = figures;
        return;
    }
    // The reference: after the first minute (a third of a shorter run), at a moment when
    // nothing is amiss, so that it can be compared with the quiet end.
    const double reference = std::min(60.0, mOptions.seconds / 3);
    // A run of 600 s has its reference at 60 s, one of 90 s at 30 s. The sample can come later, as
    // Tick tries only about every 5 s and something may be amiss then, so its real time is kept
    // too.
    if (!mSampledFirstMinute && Elapsed() >= reference && mVorlaneUp && mLaunched &&
        !mHost->ReadingPaused()) {
        mSampledFirstMinute = true;
        mReport.firstMinute = figures;
        mReport.firstMinuteAt = Elapsed();
    }
}

// Carries out one step, noting it first so that a violation found during the step can list it.
// Events that the judge must time are passed on with the time at which Send wrote them.
void SoakRun::Execute(const Step& step) {
    char line[512];
    std::snprintf(line, sizeof(line), "%8.3f s  %s", Elapsed(), step.Describe().c_str());
    const Clock::time_point now = Clock::now();
    // The loop below cannot empty the queue: the entry just added has the time `now` and is never
    // older than 60 s.
    mRecent.emplace_back(now, line);
    while (now - mRecent.front().first > 60s) mRecent.pop_front();
    if (mOptions.trace) std::printf("%s\n", line);
    // A step without a label is carried out but not counted.
    if (!step.label.empty()) {
        std::map<std::string, int>& counts = step.group == Step::Group::Input   ? mReport.inputs
                                             : step.group == Step::Group::World ? mReport.world
                                                                                : mReport.faults;
        ++counts[step.label];
    }
    // Built when called, so an event carries the settings the host keeps at that moment.
    const auto payload = [&] { return mHost->KeyPayload(step.context); };
    switch (step.kind) {
        case Step::Kind::KeyDown:
        case Step::Kind::DialDown:
        case Step::Kind::TouchTap: {
            // Brings the judge up to date first, so that it knows what the key showed and which
            // settings it had before it hears of the press.
            mJudge->Frames(mHost->TakeFrames());
            mJudge->Settings(mHost->Deliveries(), mHost->StoredSettings());
            nlohmann::json body = payload();
            const char* event = "keyDown";
            if (step.kind == Step::Kind::DialDown) event = "dialDown";
            if (step.kind == Step::Kind::TouchTap) {
                event = "touchTap";
                body["tapPos"] = {100, 50};
                body["hold"] = step.flag;
            }
            const Clock::time_point sent = mHost->SendEvent(event, step.action, step.context, body);
            mJudge->Press(step, sent);
            break;
        }
        case Step::Kind::KeyUp:
            mJudge->Release(step, mHost->SendEvent("keyUp", step.action, step.context, payload()));
            break;
        case Step::Kind::DialUp:
            mHost->SendEvent("dialUp", step.action, step.context, payload());
            break;
        case Step::Kind::DialRotate: {
            nlohmann::json body = payload();
            body["ticks"] = step.number;
            body["pressed"] = false;
            mJudge->Turned(step.context,
                           mHost->SendEvent("dialRotate", step.action, step.context, body));
            break;
        }
        case Step::Kind::ChangeSettings:
            // The judge learns the operator's settings before the host stores and delivers them,
            // so the Settings call below finds nothing it has not been told of.
            mJudge->OperatorSettings(step.context, step.value);
            mHost->StoreSettings(step.context, step.value);
            mHost->DeliverSettings(step.context);
            mJudge->Settings(mHost->Deliveries(), mHost->StoredSettings());
            break;
        case Step::Kind::OpenSettingsPage:
            mHost->SendEvent("propertyInspectorDidAppear", step.action, step.context,
                             nlohmann::json::object());
            break;
        case Step::Kind::ShowPage:
            ShowPage(static_cast<std::size_t>(step.number));
            break;
        case Step::Kind::Launch:
            mHost->Send(
                {{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane.exe"}}}});
            mJudge->Launched(true, Clock::now());
            mLaunched = true;
            break;
        case Step::Kind::Terminate:
            mHost->Send({{"event", "applicationDidTerminate"},
                         {"payload", {{"application", "Vorlane.exe"}}}});
            mJudge->Launched(false, Clock::now());
            mLaunched = false;
            break;
        case Step::Kind::VorlanePreview: {
            // The shot is looked up only if the layer switch was answered, and made active only if
            // its id is a positive integer.
            if (!World("SwitchLayer", {step.number})) break;
            const std::optional<nlohmann::json> shot =
                World("GetShotIDByIndex", {step.value.get<int>()});
            if (shot && shot->is_number_integer() && shot->get<int>() > 0) {
                World("SetActiveShot", {shot->get<int>()});
            }
            break;
        }
        case Step::Kind::VorlaneGo:
            World("Go", nlohmann::json::array());
            break;
        case Step::Kind::VorlaneSwitch:
            World(step.text, step.text == "SetAutoLive" ? nlohmann::json::array({step.flag})
                                                        : nlohmann::json::array());
            break;
        case Step::Kind::EditShow:
            if (mVorlaneUp && !mAsleep) mVorlane->Call("sim.SetLayer", {step.number, step.value});
            break;
        case Step::Kind::EnableLayer:
            if (mVorlaneUp && !mAsleep) mVorlane->Call("sim.EnableLayer", {step.number, step.flag});
            break;
        case Step::Kind::FaultBegin: {
            if (mVorlaneUp && !mAsleep) {
                mVorlane->Call("sim.Fault", {step.text, step.mode, step.number});
            }
            // A fault with this label is set in the simulator without telling the judge that a
            // fault began.
            const bool pressCall = step.label == "slow calls: a press call";
            if (!pressCall) {
                // Only a delay of all calls is passed on as a duration: mode "delay" on "*" with
                // 300 gives 300 ms, while the same delay on one operation gives 0.
                const bool everyCall = step.mode == "delay" && step.text == "*";
                mJudge->FaultBegins(Clock::now(),
                                    std::chrono::milliseconds(everyCall ? step.number : 0), false);
            }
            break;
        }
        case Step::Kind::FaultEnd:
            if (mVorlaneUp && !mAsleep) mVorlane->Call("sim.Fault", {step.text, "none", 0});
            mJudge->FaultEnds(Clock::now());
            break;
        case Step::Kind::VorlaneQuit:
            // The log must be taken while the process lives. The other operator's connection ends
            // with the process, so it is dropped and World opens a new one later.
            DrainVorlane();
            mWorld.reset();
            if (step.flag) {
                mVorlane->Kill();
            } else {
                mVorlane->Stop();
            }
            mVorlaneUp = false;
            mJudge->VorlaneRunning(false, Clock::now());
            break;
        case Step::Kind::VorlaneStart:
            mVorlane->Restart();
            mVorlaneUp = true;
            mJudge->VorlaneRunning(true, Clock::now());
            // Gives the judge the new simulator's state at once instead of at the next look.
            Tick();
            break;
        case Step::Kind::HostPause:
            mHost->PauseReading();
            mJudge->FaultBegins(Clock::now(), 0ms, true);
            break;
        case Step::Kind::HostResume:
            mHost->ResumeReading();
            mJudge->FaultEnds(Clock::now());
            break;
        case Step::Kind::Sleep:
            // The log is taken first because a stopped process cannot answer. mAsleep is set
            // before the signals, so that later looks leave the simulator alone.
            DrainVorlane();
            mJudge->FaultBegins(Clock::now(), 0ms, true);
            mAsleep = true;
            mPlugin->Kill(SIGSTOP);
            if (mVorlaneUp) ::kill(mVorlane->Pid(), SIGSTOP);
            break;
        case Step::Kind::Wake:
            // The simulator runs again and mAsleep is cleared before anything else, since
            // DrainVorlane needs both. The plugin stays stopped until a restart is over, so it
            // wakes to a Vorlane that has already been replaced.
            if (mVorlaneUp) ::kill(mVorlane->Pid(), SIGCONT);
            mAsleep = false;
            if (step.flag && mVorlaneUp) {
                // Vorlane was restarted while the computer slept.
                mWorld.reset();
                DrainVorlane();
                mVorlane->Restart();
                // The restart is already over, so both changes are reported one after the other;
                // with the second alone, the judge would not hear that Vorlane had been away.
                mJudge->VorlaneRunning(false, Clock::now());
                mJudge->VorlaneRunning(true, Clock::now());
            }
            mPlugin->Kill(SIGCONT);
            mHost->Send({{"event", "systemDidWakeUp"}});
            mJudge->DeviceBlanked(Clock::now());
            mJudge->FaultEnds(Clock::now());
            break;
    }
}

// Undoes what the script left in place, lets things settle, makes the last checks and closes the
// host. The wake comes first and the restart second, because the call that clears the faults needs
// a simulator that runs.
void SoakRun::Finish() {
    // The quiet end: no fault, the host reading, Vorlane running and launched.
    if (mAsleep) {
        Step wake;
        wake.kind = Step::Kind::Wake;
        Execute(wake);
    }
    mHost->ResumeReading();
    if (!mVorlaneUp) {
        mVorlane->Restart();
        mVorlaneUp = true;
        mJudge->VorlaneRunning(true, Clock::now());
    }
    mVorlane->Call("sim.Fault", {"*", "none", 0});
    mJudge->FaultEnds(Clock::now());
    if (!mLaunched) {
        Step launch;
        launch.kind = Step::Kind::Launch;
        Execute(launch);
    }
    // Long enough for every key to show what it should, and for every press to be answered.
    const Clock::time_point settled = Clock::now() + mJudge->Window() + 2s;
    while (Clock::now() < settled) {
        Tick();
        std::this_thread::sleep_for(kTick);
    }
    // Takes what arrived during the last sleep before the judge closes its books.
    Tick();
    mJudge->Finish(Clock::now());
    std::string difference;
    if (!mJudge->AllTrue(Clock::now(), &difference)) {
        OnViolation("truth", "at the end, " + difference, Clock::now());
    }
    // Must come before the host closes, while the plugin still has figures to read.
    SampleResources(true);
    const ProcessFigures& first = mReport.firstMinute;
    const ProcessFigures& end = mReport.end;
    if (first.residentKilobytes > 0) {
        // The plugin may grow by a fifth, but by at least 2048 kB: from 8000 kB the limit is
        // 10048, from 20000 kB it is 24000. Shrinking is no violation. The thread count must be
        // equal, and descriptors may differ by 2 either way.
        const long margin = std::max(2048L, first.residentKilobytes / 5);
        if (end.residentKilobytes > first.residentKilobytes + margin ||
            end.threads != first.threads || std::abs(end.descriptors - first.descriptors) > 2) {
            char detail[256];
            std::snprintf(
                detail, sizeof(detail),
                "the plugin held %ld kB, %d threads, %d descriptors at %.0f s and %ld kB, "
                "%d threads, %d descriptors at the end",
                first.residentKilobytes, first.threads, first.descriptors, mReport.firstMinuteAt,
                end.residentKilobytes, end.threads, end.descriptors);
            OnViolation("resources", detail, Clock::now());
        }
    }
    // The host closes: the plugin ends, with exit code 0.
    mHost->Close();
    const std::optional<int> code = mPlugin->WaitForExit(10s);
    // An empty optional also compares unequal to 0, so this covers both a plugin that did not end
    // in time and one that ended with another code.
    if (!mCrashed && code != 0) {
        OnViolation("exit",
                    code ? "vorlane-keys ended with exit code " + std::to_string(*code) +
                               " when the host closed"
                         : std::string("vorlane-keys did not end within 10 s of the "
                                       "host closing"),
                    Clock::now());
    }
}

// Returns the number of violations, including those that were only counted. The report is printed
// after an interrupt or a crash as well.
int SoakRun::Run() {
    Start();
    const std::vector<Step>& steps = mScript.Steps();
    for (const Step& step : steps) {
        // Stops at the first step past the limit, which relies on the steps being in order of
        // time.
        if (mOptions.stopAfter && step.at > *mOptions.stopAfter) break;
        const Clock::time_point due = mStepsFrom + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(step.at));
        // Due times are fixed points after mStepsFrom, so a slow step does not shift the later
        // ones. A step that is already due is carried out at once, without a look before it.
        while (Clock::now() < due && !sInterrupted) {
            Tick();
            const Clock::time_point next = Clock::now() + kTick;
            // Sleeps until the next look or the step, whichever is sooner: with 15 ms left it
            // sleeps 15, not 40.
            std::this_thread::sleep_until(std::min(next, due));
        }
        if (mCrashed || sInterrupted) break;
        Execute(step);
    }
    if (sInterrupted) {
        std::printf("soak: interrupted\n");
    } else if (!mCrashed) {
        // The quiet end starts kTailSeconds before the end of the run. If the steps have already
        // gone past that point, the loop below does nothing and Finish follows directly.
        const double end = mOptions.stopAfter.value_or(mOptions.seconds) - Script::kTailSeconds;
        const Clock::time_point tail = mStepsFrom + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(end));
        while (Clock::now() < tail) {
            Tick();
            std::this_thread::sleep_for(kTick);
        }
        Finish();
    }
    std::printf("%s", mReport.Text(Elapsed()).c_str());
    std::printf("seed %llu; replay: %s\n", static_cast<unsigned long long>(mOptions.seed),
                mOptions.makeCommand.c_str());
    std::fflush(stdout);
    return mReport.ViolationCount();
}
