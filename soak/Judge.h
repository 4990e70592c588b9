#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Intended.h"
#include "Report.h"
#include "Screen.h"
#include "Script.h"
#include "SoakHost.h"
#include "VorlaneState.h"

/// Judges a soak as it runs, from the record: the host's frames (what the deck shows), the
/// simulator's timed call log (what reached Vorlane, when) and its state (the truth), beside
/// what the soak itself did. Checks, all the time:
///   - Truth: once Vorlane has answered for two polling intervals and one read since the
///     last change a key depends on, the key shows exactly what the model says;
///   - Nothing unasked: every call that changes Vorlane is explained by an operator input
///     that arrived at most the allowed wait before the press's first call, in the order the
///     inputs arrived (merges of presses that do the same however often they run take the
///     later place); no Broadcast or Record stop without a key held the whole hold time;
///   - Every press answered: each press has its effect (its call reached Vorlane) or the
///     host's alert on its key.
/// Used from the soak's main thread only.
class Judge {
public:
    using Clock = std::chrono::steady_clock;
    /// A violation: its kind ("truth", "nothing unasked", "every press answered"), what, and
    /// the moment it concerns.
    using Violation = std::function<void(const std::string& kind, const std::string& detail,
                                         Clock::time_point around)>;

    /// The plugin's timing, as the host starts it.
    static constexpr std::chrono::milliseconds kPollInterval{1000};
    static constexpr std::chrono::milliseconds kAllowedWait{1000};
    static constexpr std::chrono::milliseconds kHoldToStop{1000};
    static constexpr std::chrono::milliseconds kDialRest{5000};
    static constexpr std::chrono::milliseconds kHoldNotice{2000};
    static constexpr std::chrono::milliseconds kCallTimeout{2000};

    /// Times are told as seconds after `start`.
    Judge(Report& report, Violation violation, Clock::time_point start);

    // What the soak does.
    void KeyShown(const std::string& context, const std::string& action,
                  const nlohmann::json& settings, Clock::time_point at);
    void KeyHidden(const std::string& context);
    /// What the operator set a key to (when it was placed, and on its settings page since):
    /// what the host must keep, whatever the plugin writes back.
    void OperatorSettings(const std::string& context, const nlohmann::json& settings);
    /// The device slept and lost what it showed.
    void DeviceBlanked(Clock::time_point at);
    /// A press of a key, a dial push or a strip tap, sent at `sent`.
    void Press(const Step& step, Clock::time_point sent);
    void Release(const Step& step, Clock::time_point sent);
    void Turned(const std::string& context, Clock::time_point sent);
    /// The host says Vorlane launched or terminated.
    void Launched(bool launched, Clock::time_point at);
    /// Vorlane's process started (a new instance, whose connections count from 1 again) or
    /// ended.
    void VorlaneRunning(bool running, Clock::time_point at);
    /// A fault that keeps Vorlane or the host from answering (or only slowly) begins or ends.
    /// `slowEveryCall` is the delay of every call, when that is the fault: keys are still
    /// judged then, with the longer read.
    /// `holdsAnswers`: the host does not read, or the computer sleeps, so answers come late.
    void FaultBegins(Clock::time_point at, std::chrono::milliseconds slowEveryCall,
                     bool holdsAnswers);
    void FaultEnds(Clock::time_point at);

    // What the soak sees.
    void Frames(std::vector<SoakHost::Frame> frames);
    void Calls(const nlohmann::json& calls);
    void State(const VorlaneState& state, Clock::time_point at);
    /// The settings the host keeps and last gave each key.
    void Settings(const std::map<std::string, SoakHost::Delivery>& deliveries,
                  const std::map<std::string, nlohmann::json>& stored);
    /// Prints every changing call with the press it was matched to.
    void Trace(bool on) { mTrace = on; }
    /// Judges what is due at `now`.
    void Look(Clock::time_point now);
    /// The run ends: every call and press left is judged now.
    void Finish(Clock::time_point now);
    /// Whether every key on screen shows what it should now.
    bool AllTrue(Clock::time_point now, std::string* firstDifference = nullptr);
    /// How long keys need to show a change: two polling intervals, one read, and room for a
    /// loaded machine.
    Clock::duration Window() const;

private:
    /// A key or dial on screen, as the judge follows it.
    struct Watched {
        std::string action;
        /// The settings the plugin was last given.
        nlohmann::json settings = nlohmann::json::object();
        /// When the key appeared, got settings, or the device was blanked.
        Clock::time_point changed;
        std::optional<Clock::time_point> lastDown;
        std::optional<Clock::time_point> lastUp;
        bool down = false;
        std::optional<Clock::time_point> lastTurn;
        bool matching = false;
        Clock::time_point lastMatched;
        /// The last change after which a difference was reported, so it is reported once.
        std::optional<Clock::time_point> reportedAfter;
        /// The last change after which the key was counted as judged.
        std::optional<Clock::time_point> checkedAfter;
        /// The last change after which a setting was found lost, so it is reported once.
        std::optional<Clock::time_point> lostAfter;
    };

    enum class PressKind { Shot, MultiShot, Go, Toggle, HoldStop, Push, Tap };

    /// An input that may reach Vorlane, in the order of arrival.
    struct Pressed {
        PressKind kind = PressKind::Shot;
        Clock::time_point at;
        std::string context;
        std::string action;
        nlohmann::json settings;
        /// A dial push: its layer and the shots its strip stood on.
        int layer = 0;
        std::set<int> pushedIds;
        int capacity = 1;
        int used = 0;
        int lastLayer = 0;
        bool answered = false;
        bool exempt = false;
        /// A hold's stop: when the key came up (none yet: still down).
        std::optional<Clock::time_point> released;
        std::string label;
        bool judged = false;

        std::string Describe() const;
    };
    using PressKey = std::pair<Clock::time_point, std::uint64_t>;

    /// A call that reached Vorlane.
    struct Call {
        Clock::time_point at;
        /// Which run of Vorlane it reached: each numbers its shots afresh.
        int instance = 0;
        int connection = 0;
        std::string op;
        nlohmann::json args;
        /// When the press that made it began calling (its layer switch, or its reads).
        Clock::time_point pressStart;
    };

    /// One connection of the current Vorlane.
    struct Connection {
        std::optional<Clock::time_point> lastSwitchLayer;
        std::optional<Clock::time_point> lastRunningCheck;
        /// How far a toggle press's reads have come: IsVorlaneRunning, then the three states.
        int togglesRead = 0;
        Clock::time_point togglesReadFrom;
        bool soaks = false;
        /// Its last calls, for a violation's report.
        std::deque<std::string> recent;
    };

    /// What the show listed at a moment, for what a press should have found.
    struct Listing {
        Clock::time_point at;
        int instance = 0;
        std::array<std::vector<VorlaneState::Shot>, 5> layers;
    };

    bool Quiet(Clock::time_point now) const;
    Clock::time_point QuietSince(const Watched& key) const;
    intended::Face FaceOf(const std::string& context, const Watched& key,
                          Clock::time_point now) const;
    void JudgeKeys(Clock::time_point now);
    /// What of the operator's settings the host no longer keeps for a key; empty when none.
    std::string LostSetting(const std::string& context, const Watched& key) const;
    void JudgePresses(Clock::time_point now, bool finishing);
    /// How far a search for an explanation goes before it takes the best found so far.
    static constexpr long kSearchBudget = 20000;
    /// Calls that change Vorlane for which the presses are searched: all pending calls
    /// are explained together, since which press a call served can depend on the calls
    /// after it (two keys for one shot, a press merged or carried out alone), and those
    /// older than the settling time are then taken as explained for good.
    void ExplainCalls(Clock::time_point now, bool finishing);
    /// How each press is used by an explanation, beyond what is explained for good.
    struct Uses {
        int calls = 0;
        int lastLayer = 0;
    };
    struct Explanation {
        /// The press each call is explained by, and the layer it served (a multishot's).
        std::vector<PressKey> presses;
        std::vector<int> layers;
        /// Presses left without a call, an alert or a later press they merged into.
        int unexcused = 0;
    };
    /// The best explanation of the first `count` pending calls; none when there is none.
    /// Presses that came before `settled` can get no call that is not pending already.
    std::optional<Explanation> Explain(std::size_t count, Clock::time_point settled) const;
    void Search(std::size_t call, std::size_t count, Clock::time_point settled,
                std::map<PressKey, Uses>& uses, Explanation& current,
                std::optional<Explanation>& best, long& budget) const;
    /// Presses after the last explained for good, up to `to` or to the last that came before
    /// `settled`, that nothing excuses.
    int Unexcused(const std::map<PressKey, Uses>& uses, const PressKey& to,
                  Clock::time_point settled) const;
    int CallsOf(const PressKey& key, const Pressed& press,
                const std::map<PressKey, Uses>& uses) const;
    /// A press of a key that waited and merged into a later press of the same key, which
    /// took the later place: only selections between them, and the later one came while
    /// the first could still wait.
    bool MergedIntoLater(std::map<PressKey, Pressed>::const_iterator press,
                         const std::map<PressKey, Uses>& uses) const;
    /// Presses that stop others merging across them: a go, a toggle, a hold's stop.
    static bool StopsMerges(const Pressed& press);
    bool Compatible(const Pressed& press, const Call& call, int* layer) const;
    /// The shots that sat at a 0-based position of a layer, or were named so, at some moment
    /// between `from` and `to`.
    std::set<int> IdsAt(int layer, int index, Clock::time_point from, Clock::time_point to,
                        int instance) const;
    std::set<int> IdsNamed(const std::string& name, int layer, Clock::time_point from,
                           Clock::time_point to, int instance) const;
    bool OnLayer(int shotId, int layer, Clock::time_point from, Clock::time_point to,
                 int instance) const;
    /// The presses around a moment, in words.
    std::string PressesAround(Clock::time_point around) const;
    std::string At(Clock::time_point time) const;

    bool mTrace = false;
    Report& mReport;
    Violation mViolation;
    Clock::time_point mStart;
    Screen mScreen;
    std::map<std::string, Watched> mKeys;
    std::map<std::string, nlohmann::json> mStored;
    std::map<std::string, nlohmann::json> mOperatorSettings;
    /// Every key's settings as the host last gave them, on screen or not.
    std::map<std::string, SoakHost::Delivery> mDelivered;
    std::map<PressKey, Pressed> mPresses;
    std::uint64_t mPressCount = 0;
    /// Calls are explained only by inputs from here on: the order of arrival.
    std::optional<PressKey> mMatchedUpTo;
    /// Changing calls not yet explained for good, oldest first.
    std::deque<Call> mPendingCalls;

    // The link and the aspects keys depend on: when each last changed.
    bool mLaunched = false;
    bool mRunning = false;
    /// The fault in force, if any (faults never overlap).
    struct Fault {
        Clock::time_point since;
        std::chrono::milliseconds slowEveryCall{0};
        bool holdsAnswers = false;
    };
    std::optional<Fault> mFault;
    /// Reads may still be slow after every call was slow: until then.
    std::chrono::milliseconds mSlowEveryCall{0};
    Clock::time_point mSlowUntil;
    Clock::time_point mInstanceStarted;
    Clock::time_point mLinkChanged;
    std::array<Clock::time_point, 5> mLayerChanged{};
    Clock::time_point mTogglesChanged;
    /// Host pauses and sleeps, which delay the answers.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> mHeldUp;

    std::optional<VorlaneState> mState;
    int mInstance = 0;
    std::map<int, Connection> mConnections;
    std::deque<Listing> mListings;
    /// Alerts, hold titles and toggle presses' reads, by time.
    std::map<std::string, std::vector<Clock::time_point>> mAlerts;
    std::map<std::string, std::vector<Clock::time_point>> mHoldTitles;
    std::deque<Clock::time_point> mToggleReads;
    /// Alerts whose reason the log has not given yet.
    std::deque<std::string> mUnexplainedAlerts;
};
