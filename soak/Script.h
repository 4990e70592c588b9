#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Random.h"

/// One key or dial of the soak's profile, as the host places it.
struct PlacedKey {
    std::string context;
    std::string action;
    nlohmann::json settings = nlohmann::json::object();
    bool isDial = false;
    int column = 0;
    int row = 0;
};

/// What the soak does at one moment: an operator's input through the host, the host's own
/// news, a change made in Vorlane itself, or a fault.
struct Step {
    enum class Kind {
        // The operator, through the host.
        KeyDown,
        KeyUp,
        DialRotate,
        DialDown,
        DialUp,
        TouchTap,
        ChangeSettings,
        OpenSettingsPage,
        ShowPage,
        // The host's news about Vorlane.
        Launch,
        Terminate,
        // Vorlane itself, and its show.
        VorlanePreview,
        VorlaneGo,
        VorlaneSwitch,
        EditShow,
        EnableLayer,
        // Faults.
        FaultBegin,
        FaultEnd,
        VorlaneQuit,
        VorlaneStart,
        HostPause,
        HostResume,
        Sleep,
        Wake,
    };
    /// What a step counts as in the report.
    enum class Group { Input, World, Fault };

    /// Seconds after the start.
    double at = 0;
    Kind kind = Kind::KeyDown;
    /// The key or dial, and its action, for the operator's steps.
    std::string context;
    std::string action;
    /// Ticks of a turn, a page, a layer, a position, a fault's milliseconds.
    int number = 0;
    /// A long touch; a layer enabled; Vorlane killed rather than quitting; Vorlane
    /// restarted while the computer slept.
    bool flag = false;
    /// A fault's operation, or Vorlane's own switch ("StartBroadcast", "SetAutoLive").
    std::string text;
    /// A fault's mode ("delay", "hang").
    std::string mode;
    /// New settings; a layer's shot names.
    nlohmann::json value;
    /// The kind of input or fault this step begins, for the report; empty for a step that
    /// only continues one (the key-up of a press, the end of a fault).
    std::string label;
    Group group = Group::Input;

    std::string Describe() const;
};

/// The reproducible stream of a soak: from a seed, the operator's inputs at operator speeds
/// and in bursts, and the world's events (changes in Vorlane, show edits, slow and hung
/// calls, Vorlane quitting and coming back, a host that stops reading, a computer that
/// sleeps), over a profile of three pages of keys and dials and a show of five layers.
///
/// The steps up to a moment depend on the seed alone, not on how long the run is, so a
/// shorter run of the same seed replays the start of a longer one exactly.
class Script {
public:
    /// The last seconds of a run are quiet: no input and no fault, so the keys can settle
    /// before the final look and the figures.
    static constexpr double kTailSeconds = 8;

    Script(std::uint64_t seed, double seconds);

    const std::vector<Step>& Steps() const { return mSteps; }

    /// The show Vorlane opens: five layers of names after their Clear Layer shot.
    static std::vector<std::vector<std::string>> FirstShow();
    /// The show file of FirstShow().
    static nlohmann::json ShowFile();
    /// The pages of the profile; the first is on screen when the run starts.
    static std::vector<std::vector<PlacedKey>> Pages();

private:
    void GenerateWorld(double until);
    void GenerateOperator(double until);
    /// The operator's activities, each adding its steps from `at`; they return when the
    /// operator's hands are free again.
    double PressKey(double at, const PlacedKey& key, const std::string& label);
    double HoldToggle(double at, const PlacedKey& key);
    double TurnDial(double at, const PlacedKey& key);
    double Burst(double at);
    /// Presses of one key around another's (A, B, A), or of one key again and again, as an
    /// operator does when nothing seems to happen.
    double Impatient(double at);
    double ChangeSettings(double at, const PlacedKey& key);
    nlohmann::json NewSettings(const PlacedKey& key);
    /// A key of the page on screen whose action is one of `actions`; null when none.
    const PlacedKey* KeyOnPage(const std::vector<std::string>& actions);
    bool InSleep(double from, double to) const;
    /// Vorlane answers slowly or not at all then.
    bool InSlowCalls(double at) const;
    void Add(Step step);

    /// The operator's and the world's randomness, apart, so each stream stays the same
    /// whatever the other does.
    Random mOperator;
    Random mWorld;
    std::vector<Step> mSteps;
    /// The profile as the operator last set it, and the page on screen.
    std::vector<std::vector<PlacedKey>> mPages;
    std::size_t mPage = 0;
    /// Vorlane's shots as the world's edits left them (a restart opens the first show again).
    std::vector<std::vector<std::string>> mShow;
    /// When the computer sleeps: [from, to).
    std::vector<std::pair<double, double>> mSleeps;
    /// When calls are slow or hang: [from, to).
    std::vector<std::pair<double, double>> mSlowCalls;
};
