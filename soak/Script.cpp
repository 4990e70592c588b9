/*
 * Works out the whole list of timed steps for a soak run in advance, from a seed and a length.
 * GenerateWorld comes first: it follows the show's layer lists through edits, Vorlane's own
 * changes and faults, and notes the spans of slow calls and sleep. GenerateOperator then reads
 * those spans to decide when and how impatiently to press, keeping track of the page on screen.
 * Both append through Add without regard to order, and a stable sort by time finishes the list.
 * Each half has its own random stream, so adding or moving a draw changes the later steps of that
 * half.
 */
#include "Script.h"

#include <algorithm>
#include <sstream>

#include "ActionIds.h"

namespace {

const std::string kShot(action_ids::kShot);
const std::string kMultiShot(action_ids::kMultiShot);
const std::string kGo(action_ids::kGo);
const std::string kBroadcast(action_ids::kBroadcast);
const std::string kRecord(action_ids::kRecord);
const std::string kAutoLive(action_ids::kAutoLive);
const std::string kLayerDial(action_ids::kLayerDial);

/// Names the world's edits bring into the show: a long one, one that is not ASCII, and
/// names some other layer lists already.
const std::vector<std::string> kNewNames = {
    "Drone",       "Crowd", "Stage Left", "Interview", "Backstage", "Slow Motion Replay Angle",
    "Ticker",      "Cam C", "Aerial",     "Countdown", "Studio 🎥",  "Cam A",
    "Sponsor Spot"};

/// Names a key may be set to follow: listed ones, one listed on two layers, one Vorlane
/// never lists, and Clear Layer shots.
const std::vector<std::string> kFollowedNames = {"Cam A",
                                                 "Cam B",
                                                 "Wide",
                                                 "Close Up",
                                                 "Intro Video",
                                                 "Sponsor Spot",
                                                 "Lower Third Host",
                                                 "Café Cam",
                                                 "Replay",
                                                 "Logo Bug",
                                                 "Drone",
                                                 "Interview",
                                                 "Nowhere Listed",
                                                 "Clear Layer 2",
                                                 "Clear Layer 5"};

/// Vorlane's own operations that a press also makes, for slow-call faults.
const std::vector<std::string> kPressCalls = {
    "SetActiveShot", "Go",         "StartBroadcast", "StopBroadcast", "StartRecording",
    "StopRecording", "SetAutoLive"};
/// Operations that only read, for slow-call faults of the polling.
const std::vector<std::string> kReadCalls = {"GetShotIDByIndex", "IsShotIDInPreview",
                                             "IsBroadcasting", "GetShotCount",
                                             "GetShotNameWithIndex"};
/// Operations that hang, one at a time or all ("*").
const std::vector<std::string> kHungCalls = {"*",
                                             "*",
                                             "SetActiveShot",
                                             "SwitchLayer",
                                             "IsVorlaneRunning",
                                             "GetShotIDByIndex",
                                             "IsBroadcasting",
                                             "IsShotIDLive"};

// Layer and index travel as text, not as numbers. Layers count from 1 and so do the shots in them;
// index 0 goes with the Clear Layer shot, as in "p1-clear-2".
nlohmann::json PositionSettings(int layer, int index) {
    return {{"mode", "position"},
            {"layer", std::to_string(layer)},
            {"index", std::to_string(index)},
            {"name", ""}};
}

nlohmann::json NameSettings(const std::string& name, int layer, int index) {
    return {{"mode", "name"},
            {"layer", std::to_string(layer)},
            {"index", std::to_string(index)},
            {"name", name}};
}

// Both vectors must hold at least five entries, because they are indexed without a check. The keys
// count from 1 while the vectors count from 0: indices[0] becomes "index1" and names[4] becomes
// "name5".
nlohmann::json MultiShotSettings(const std::string& mode, const std::vector<int>& indices,
                                 const std::vector<std::string>& names) {
    nlohmann::json settings = {{"mode", mode}};
    for (std::size_t layer = 0; layer < 5; ++layer) {
        const std::string digit = std::to_string(layer + 1);
        settings["index" + digit] = std::to_string(indices[layer]);
        settings["name" + digit] = names[layer];
    }
    return settings;
}

nlohmann::json ToggleSettings(const std::string& press, bool holdToStop) {
    return {{"press", press}, {"holdToStop", holdToStop}};
}

nlohmann::json DialSettings(int layer) {
    return {{"layer", std::to_string(layer)}};
}

// isDial is derived from the action, so it cannot disagree with it. Dials have a column count of
// their own: "p1-dial-1" and "p1-cam-a" both sit at column 0, row 0.
PlacedKey Key(const std::string& context, const std::string& action, nlohmann::json settings,
              int column, int row) {
    PlacedKey key;
    key.context = context;
    key.action = action;
    key.settings = std::move(settings);
    key.isDial = action == kLayerDial;
    key.column = column;
    key.row = row;
    return key;
}

// PressKey asks this to choose how long a tap lasts: up to 0.6 s on these keys, up to 0.2 s on the
// others.
bool IsToggle(const std::string& action) {
    return action == kBroadcast || action == kRecord || action == kAutoLive;
}

}  // namespace

// The shared fields change meaning with the kind, so a new kind needs its own case here. For
// instance, flag is a long touch for TouchTap, a kill for VorlaneQuit and a restart during sleep
// for Wake.
std::string Step::Describe() const {
    std::ostringstream out;
    switch (kind) {
        case Kind::KeyDown:
            out << "keyDown " << context;
            break;
        case Kind::KeyUp:
            out << "keyUp " << context;
            break;
        case Kind::DialRotate:
            out << "dialRotate " << context << " " << number;
            break;
        case Kind::DialDown:
            out << "dialDown " << context;
            break;
        case Kind::DialUp:
            out << "dialUp " << context;
            break;
        case Kind::TouchTap:
            out << "touchTap " << context << (flag ? " (long)" : "");
            break;
        case Kind::ChangeSettings:
            out << "settings of " << context << " " << value.dump();
            break;
        case Kind::OpenSettingsPage:
            out << "settings page of " << context << " opens";
            break;
        case Kind::ShowPage:
            // The number is an index into Pages(), counted from 0, and is printed from 1: the
            // empty page has number 2 and reads "page 3".
            out << "page " << number + 1 << " on screen";
            break;
        case Kind::Launch:
            out << "applicationDidLaunch";
            break;
        case Kind::Terminate:
            out << "applicationDidTerminate";
            break;
        case Kind::VorlanePreview:
            // This kind must carry a number in value, since get<int>() throws on other JSON types.
            // GenerateWorld sets it for each preview step.
            out << "Vorlane puts layer " << number << " position " << value.get<int>()
                << " in preview";
            break;
        case Kind::VorlaneGo:
            out << "Vorlane goes live";
            break;
        case Kind::VorlaneSwitch:
            // The flag is printed for SetAutoLive alone, although GenerateWorld draws one for
            // every switch; the other operations carry their direction in their name.
            out << "Vorlane " << text << (text == "SetAutoLive" ? (flag ? " on" : " off") : "");
            break;
        case Kind::EditShow:
            out << "show edit (" << label << ") of layer " << number << ": " << value.dump();
            break;
        case Kind::EnableLayer:
            out << "layer " << number << (flag ? " enabled" : " disabled");
            break;
        case Kind::FaultBegin:
            out << "fault: " << text << " " << mode << " " << number << " ms";
            break;
        case Kind::FaultEnd:
            out << "fault of " << text << " ends";
            break;
        case Kind::VorlaneQuit:
            out << (flag ? "Vorlane is killed" : "Vorlane quits");
            break;
        case Kind::VorlaneStart:
            out << "Vorlane starts";
            break;
        case Kind::HostPause:
            out << "the host stops reading";
            break;
        case Kind::HostResume:
            out << "the host reads again";
            break;
        case Kind::Sleep:
            out << "the computer sleeps";
            break;
        case Kind::Wake:
            out << "the computer wakes" << (flag ? " (Vorlane restarted meanwhile)" : "");
            break;
    }
    return out.str();
}

// GenerateWorld starts from these lists and returns to them whenever Vorlane restarts, and
// ShowFile hands out the same ones, so the followed show and the file begin alike. Pages relies on
// the order as well: layer 2, position 3 is "Sponsor Spot". There must be five layers, as layer
// numbers are drawn from 1 to 5.
std::vector<std::vector<std::string>> Script::FirstShow() {
    return {{"Cam A", "Cam B", "Wide", "Close Up"},
            {"Intro Video", "Opening Titles", "Sponsor Spot"},
            {"Lower Third Host", "Lower Third Guest", "Café Cam"},
            {"Scoreboard", "Wide", "Replay", "Weather Map"},
            {"Closing Credits", "Logo Bug"}};
}

nlohmann::json Script::ShowFile() {
    // On air and recording from the start: a slip of a finger on those keys matters most.
    return {
        {"layers", FirstShow()}, {"broadcasting", true}, {"recording", true}, {"autoLive", false}};
}

// The place of a page in this list is the number a ShowPage step carries, and GenerateOperator
// counts on index 2 being the empty one. Contexts must be unique within a page, because
// ChangeSettings finds the key to update by its context.
std::vector<std::vector<PlacedKey>> Script::Pages() {
    // Five empty names, one for each layer that MultiShotSettings reads, for a key that goes by
    // position.
    const std::vector<std::string> none(5, "");
    return {
        {
            Key("p1-cam-a", kShot, PositionSettings(1, 1), 0, 0),
            Key("p1-cam-b", kShot, PositionSettings(1, 2), 1, 0),
            // A second key for the same shot, and one that follows it by name.
            Key("p1-cam-a-again", kShot, PositionSettings(1, 1), 2, 0),
            Key("p1-cam-b-by-name", kShot, NameSettings("Cam B", 1, 2), 3, 0),
            Key("p1-clear-2", kShot, PositionSettings(2, 0), 4, 0),
            Key("p1-sponsor", kShot, PositionSettings(2, 3), 0, 1),
            // Listed on layers 1 and 4: the lowest layer's shot is the key's.
            Key("p1-wide-by-name", kShot, NameSettings("Wide", 1, 3), 1, 1),
            // Beyond what layer 3 lists.
            Key("p1-beyond", kShot, PositionSettings(3, 9), 2, 1),
            Key("p1-multi", kMultiShot, MultiShotSettings("position", {1, 1, 0, 2, -1}, none), 3,
                1),
            Key("p1-go", kGo, nlohmann::json::object(), 4, 1),
            Key("p1-broadcast", kBroadcast, ToggleSettings("toggle", true), 0, 2),
            Key("p1-broadcast-start", kBroadcast, ToggleSettings("start", true), 1, 2),
            Key("p1-record", kRecord, ToggleSettings("toggle", true), 2, 2),
            Key("p1-record-stop", kRecord, ToggleSettings("stop", false), 3, 2),
            Key("p1-autolive", kAutoLive, ToggleSettings("toggle", false), 4, 2),
            Key("p1-dial-1", kLayerDial, DialSettings(1), 0, 0),
            Key("p1-dial-2", kLayerDial, DialSettings(2), 1, 0),
        },
        {
            Key("p2-scoreboard", kShot, PositionSettings(4, 1), 0, 0),
            Key("p2-wide-4", kShot, PositionSettings(4, 2), 1, 0),
            Key("p2-closing", kShot, PositionSettings(5, 1), 2, 0),
            Key("p2-sponsor-by-name", kShot, NameSettings("Sponsor Spot", 2, 3), 3, 0),
            Key("p2-cafe-by-name", kShot, NameSettings("Café Cam", 3, 3), 4, 0),
            Key("p2-guest", kShot, PositionSettings(3, 2), 0, 1),
            Key("p2-clear-5-by-name", kShot, NameSettings("Clear Layer 5", 5, 0), 1, 1),
            Key("p2-sponsor", kShot, PositionSettings(2, 3), 2, 1),
            Key("p2-multi-by-name", kMultiShot,
                MultiShotSettings("name", {1, 2, -1, 3, 2},
                                  {"Cam A", "Opening Titles", "", "Replay", "Logo Bug"}),
                3, 1),
            Key("p2-go", kGo, nlohmann::json::object(), 4, 1),
            Key("p2-broadcast", kBroadcast, ToggleSettings("toggle", true), 0, 2),
            Key("p2-record", kRecord, ToggleSettings("toggle", false), 1, 2),
            Key("p2-autolive-on", kAutoLive, ToggleSettings("on", false), 2, 2),
            Key("p2-autolive-off", kAutoLive, ToggleSettings("off", false), 3, 2),
            Key("p2-dial-3", kLayerDial, DialSettings(3), 0, 0),
            Key("p2-dial-4", kLayerDial, DialSettings(4), 1, 0),
            Key("p2-dial-1", kLayerDial, DialSettings(1), 2, 0),
        },
        // Nothing on screen: the plugin only asks whether Vorlane is there.
        {},
    };
}

// The operator gets an odd seed and the world an even one, so the two streams never start from the
// same seed: 7 gives 15 and 16.
Script::Script(std::uint64_t seed, double seconds)
    : mOperator(seed * 2 + 1), mWorld(seed * 2 + 2), mPages(Pages()) {
    // Both generators plan against this earlier end. If it is 4 seconds or less, no step is made
    // at all: the world's first event comes at 4.3 s or later, and the operator needs 3 s of room
    // after 2.05 s.
    const double until = seconds - kTailSeconds;
    mShow = FirstShow();
    // The world first: the operator sits still while the computer sleeps.
    GenerateWorld(until);
    GenerateOperator(until);
    // Sorting is needed because a press adds its key-up before the next, possibly earlier,
    // key-down is added. Being stable, it keeps steps of the same time in the order they were
    // added, so a world step stays ahead of an operator step at that moment.
    std::stable_sort(mSteps.begin(), mSteps.end(),
                     [](const Step& left, const Step& right) { return left.at < right.at; });
}

void Script::Add(Step step) {
    mSteps.push_back(std::move(step));
}

// The start belongs to the span and the end does not: for slow calls from 10 to 14, 10 counts and
// 14 no longer does.
bool Script::InSlowCalls(double at) const {
    for (const auto& [from, to] : mSlowCalls) {
        if (at >= from && at < to) return true;
    }
    return false;
}

// Tells whether a stretch of time touches a sleep, widened by 0.3 s before and 0.5 s after. With a
// sleep from 20 to 25, the stretch 17 to 20 touches it because 20 lies past 19.7, while one that
// starts at 25.5 is clear.
bool Script::InSleep(double from, double to) const {
    for (const auto& [sleeps, wakes] : mSleeps) {
        if (from < wakes + 0.5 && to > sleeps - 0.3) return true;
    }
    return false;
}

// One clock, `at`, runs through the events, and a fault or a disabled layer moves it to its own
// end before the next event is drawn. mShow is changed along with each edit, so later positions
// and edits are drawn against the lists as they stand at that time.
void Script::GenerateWorld(double until) {
    Random& random = mWorld;
    double at = 4;
    // The label belongs to the step that opens an event. The steps that finish it, such as a
    // fault's end or a layer's enabling, get an empty one, so an event carries its label once.
    const auto step = [&](Step::Kind kind, double when, Step::Group group, std::string label) {
        Step next;
        next.kind = kind;
        next.at = when;
        next.group = group;
        next.label = std::move(label);
        return next;
    };
    while (true) {
        // Gaps are random with a mean of 2.2 s before the floor of 0.3 s is applied, which keeps
        // two events from falling practically together.
        at += std::max(0.3, random.Exponential(2.2));
        if (at >= until) break;
        // The weights add up to 100: 40 in 100 events are changes in Vorlane, 30 are show edits
        // and 30 are faults.
        const std::size_t what = random.Weighted({40, 30, 30});
        if (what == 0) {
            // Another operator works in Vorlane itself.
            const std::size_t change = random.Weighted({45, 20, 35});
            if (change == 0) {
                Step preview = step(Step::Kind::VorlanePreview, at, Step::Group::World,
                                    "Vorlane: preview changed");
                preview.number = random.Whole(1, 5);
                const int count = static_cast<int>(mShow[preview.number - 1].size());
                // Whole includes both ends, so a layer of four shots draws from 1 to 5, and 5 asks
                // for a position one past the list.
                preview.value = random.Whole(1, count + 1);
                Add(preview);
            } else if (change == 1) {
                Add(step(Step::Kind::VorlaneGo, at, Step::Group::World, "Vorlane: go"));
            } else {
                Step toggle =
                    step(Step::Kind::VorlaneSwitch, at, Step::Group::World, "Vorlane: switch");
                // Pick returns a reference into the temporary vector, which is gone after this
                // statement. Assigning to text copies the string in time; keeping the reference
                // would not.
                toggle.text = random.Pick(
                    std::vector<std::string>{"StartBroadcast", "StopBroadcast", "StartRecording",
                                             "StopRecording", "SetAutoLive"});
                toggle.flag = random.Chance(0.5);
                Add(toggle);
            }
        } else if (what == 1) {
            const int layer = random.Whole(1, 5);
            std::vector<std::string>& names = mShow[static_cast<std::size_t>(layer - 1)];
            const std::size_t edit = random.Weighted({20, 15, 15, 15, 10, 10});
            if (edit == 5) {
                // A layer Vorlane disables for a while.
                Step disable = step(Step::Kind::EnableLayer, at, Step::Group::World,
                                    "show edit: layer disabled");
                disable.number = layer;
                disable.flag = false;
                Step enable = disable;
                enable.at = at + random.Between(2, 8);
                enable.flag = true;
                enable.label.clear();
                // Leaves the whole loop, with neither step added, so that no layer stays disabled
                // without the step that enables it again.
                if (enable.at >= until) break;
                Add(disable);
                Add(enable);
                // Nothing else changes in the world meanwhile.
                at = enable.at;
                continue;
            }
            static const char* const kEdits[] = {"insert", "remove", "rename", "reorder",
                                                 "shot without a name"};
            if (edit == 0 && names.size() < 9) {
                // The upper end is the size itself, so the new name can also go behind the last
                // one. Having a statement of its own, this draw comes before the draw of the name.
                const auto place =
                    static_cast<std::ptrdiff_t>(random.Whole(0, static_cast<int>(names.size())));
                names.insert(names.begin() + place, random.Pick(kNewNames));
            } else if (edit == 1 && names.size() > 1) {
                names.erase(names.begin() + random.Whole(0, static_cast<int>(names.size()) - 1));
            } else if (edit == 2 && !names.empty()) {
                std::string& renamed = names[static_cast<std::size_t>(
                    random.Whole(0, static_cast<int>(names.size()) - 1))];
                // Half the renames add to the old name, so "Wide" becomes "Wide 2" and may later
                // become "Wide 2 2". The limit below stops that growth; it counts bytes, so a name
                // that is not ASCII reaches it with fewer characters.
                renamed = random.Chance(0.5) ? random.Pick(kNewNames) : renamed + " 2";
                if (renamed.size() > 40) renamed = random.Pick(kNewNames);
            } else if (edit == 3 && names.size() > 1) {
                // Shuffles from the end, swapping each place with one at or before it, so the
                // order can also come out unchanged. std::shuffle would leave the use of the
                // random engine to the library.
                for (std::size_t index = names.size() - 1; index > 0; --index) {
                    std::swap(
                        names[index],
                        names[static_cast<std::size_t>(random.Whole(0, static_cast<int>(index)))]);
                }
            } else if (edit == 4 && names.size() < 9) {
                names.insert(names.begin() + random.Whole(0, static_cast<int>(names.size())), "");
            } else {
                // The drawn edit does not suit this layer: inserting stops at nine names, and
                // removing or reordering needs at least two. No step is added, but the time
                // already drawn has passed. Because removal stops at one name, no layer ever
                // becomes empty.
                continue;
            }
            Step edited = step(Step::Kind::EditShow, at, Step::Group::World,
                               std::string("show edit: ") + kEdits[edit]);
            edited.number = layer;
            // The step carries a copy of the layer's complete list after the edit, not just the
            // difference, so later edits to mShow do not alter it.
            edited.value = names;
            Add(edited);
            continue;
        } else {
            // The numbers stand for: 0 to 2 slow calls, 3 a hang, 4 Vorlane quitting, 5 the host
            // pausing, 6 sleep, 7 a reported end and launch. The tests for `fault <= 3` and
            // `running` below depend on this order.
            const std::size_t fault = random.Weighted({14, 14, 8, 20, 16, 12, 8, 8});
            // A fault is over before the quiet end of the run, or it does not happen.
            std::vector<Step> episode;
            // A restart or a wake may set mShow back before it is known whether the episode fits
            // into the run. This copy undoes that if the episode is dropped.
            const auto show = mShow;
            Step begin = step(Step::Kind::FaultBegin, at, Step::Group::Fault, "");
            double end = at;
            if (fault <= 3) {
                begin.mode = "delay";
                if (fault == 0) {
                    begin.label = "slow calls: every call";
                    begin.text = "*";
                    begin.number = random.Whole(5, 25);
                    end = at + random.Between(3, 10);
                } else if (fault == 1) {
                    begin.label = "slow calls: a press call";
                    begin.text = random.Pick(kPressCalls);
                    begin.number = random.Whole(200, 2500);
                    end = at + random.Between(2, 8);
                } else if (fault == 2) {
                    begin.label = "slow calls: a read";
                    begin.text = random.Pick(kReadCalls);
                    begin.number = random.Whole(50, 600);
                    end = at + random.Between(2, 6);
                } else {
                    begin.label = "hang";
                    begin.mode = "hang";
                    // "*" takes two of the eight entries, so about a quarter of the hangs hold up
                    // every call.
                    begin.text = random.Pick(kHungCalls);
                    end = at + random.Between(0.5, 3);
                }
                episode.push_back(begin);
                Step over = step(Step::Kind::FaultEnd, end, Step::Group::Fault, "");
                // The end step names the same call as the begin step, which shows what fault it
                // lifts.
                over.text = begin.text;
                episode.push_back(over);
            } else if (fault == 4) {
                // Vorlane quits (or crashes), the host may notice, Vorlane comes back.
                Step quit = step(Step::Kind::VorlaneQuit, at, Step::Group::Fault, "");
                quit.flag = random.Chance(0.35);
                quit.label = quit.flag ? "Vorlane crashes" : "Vorlane quits";
                episode.push_back(quit);
                // One draw decides both notices, so the host reports the end and the launch, or
                // neither. The order holds by the ranges: the end is reported within 1.5 s of
                // quitting, Vorlane starts after 2 s at the earliest, and the launch follows at
                // least 0.1 s later.
                const bool hostNotices = random.Chance(0.7);
                if (hostNotices) {
                    episode.push_back(step(Step::Kind::Terminate, at + random.Between(0, 1.5),
                                           Step::Group::Fault, ""));
                }
                end = at + random.Between(2, 8);
                episode.push_back(step(Step::Kind::VorlaneStart, end, Step::Group::Fault, ""));
                if (hostNotices) {
                    end += random.Between(0.1, 1.5);
                    episode.push_back(step(Step::Kind::Launch, end, Step::Group::Fault, ""));
                }
                // After a restart the show is taken to be the first one again, so later edits and
                // preview positions build on that instead of the lists edited before.
                mShow = FirstShow();
            } else if (fault == 5) {
                episode.push_back(
                    step(Step::Kind::HostPause, at, Step::Group::Fault, "host stops reading"));
                end = at + random.Between(0.5, 5);
                episode.push_back(step(Step::Kind::HostResume, end, Step::Group::Fault, ""));
            } else if (fault == 6) {
                episode.push_back(
                    step(Step::Kind::Sleep, at, Step::Group::Fault, "sleep and wake"));
                end = at + random.Between(2, 6);
                Step wake = step(Step::Kind::Wake, end, Step::Group::Fault, "");
                wake.flag = random.Chance(0.25);
                if (wake.flag) {
                    mShow = FirstShow();
                }
                episode.push_back(wake);
                // Noted only if the episode is kept, by the same limit as the check below;
                // otherwise the operator would sit still for a sleep that never comes.
                if (end < until) mSleeps.emplace_back(at, end);
            } else {
                // The host says Vorlane ended and started again while it ran on.
                episode.push_back(
                    step(Step::Kind::Terminate, at, Step::Group::Fault, "terminate and launch"));
                end = at + random.Between(1, 6);
                episode.push_back(step(Step::Kind::Launch, end, Step::Group::Fault, ""));
            }
            // Nothing has been added yet, so dropping the episode only means restoring the lists.
            // The break ends the world's events for good, even though a shorter fault might still
            // have fitted.
            if (end >= until) {
                mShow = show;
                break;
            }
            for (Step& part : episode) Add(std::move(part));
            // Hangs count as slow calls here too. GenerateOperator looks these spans up to make
            // impatient presses more likely.
            if (fault <= 3) mSlowCalls.emplace_back(at, end);
            // The show is edited meanwhile too, now and then: edits reach Vorlane whatever
            // its calls do, while it runs.
            const bool running = fault != 4 && fault != 6;
            // The edit stays 0.2 s clear of both ends: a fault from 10 to 11.5 gets its edit
            // between 10.2 and 11.3. Quitting and sleep are left out, as Vorlane is not running
            // all through them.
            if (running && end - at > 1 && random.Chance(0.4)) {
                const int layer = random.Whole(1, 5);
                std::vector<std::string>& names = mShow[static_cast<std::size_t>(layer - 1)];
                if (names.size() < 9) {
                    names.insert(names.begin() + random.Whole(0, static_cast<int>(names.size())),
                                 random.Pick(kNewNames));
                    Step edited = step(Step::Kind::EditShow, random.Between(at + 0.2, end - 0.2),
                                       Step::Group::World, "show edit during a fault");
                    edited.number = layer;
                    edited.value = names;
                    Add(edited);
                }
            }
            // The next event is counted from the end of the fault, so two episodes never overlap
            // and the edit made during this one precedes every later edit.
            at = end;
        }
    }
}

// Picks among the keys of the current page whose action is listed, each equally likely. Returns
// null, without drawing a random number, when there is none, and callers must check for that. The
// pointer leads into mPages, so it shows later settings changes.
const PlacedKey* Script::KeyOnPage(const std::vector<std::string>& actions) {
    std::vector<const PlacedKey*> keys;
    for (const PlacedKey& key : mPages[mPage]) {
        if (std::find(actions.begin(), actions.end(), key.action) != actions.end()) {
            keys.push_back(&key);
        }
    }
    if (keys.empty()) return nullptr;
    return mOperator.Pick(keys);
}

// Adds a press and its release, and returns the release time. Callers that want one press after
// another continue from it; Burst, Impatient and HoldToggle ignore it so that presses can overlap.
// The key must outlive the call only, since its context and action are copied.
double Script::PressKey(double at, const PlacedKey& key, const std::string& label) {
    Step down;
    down.at = at;
    down.context = key.context;
    down.action = key.action;
    down.label = label;
    if (key.isDial) {
        down.kind = Step::Kind::DialDown;
        Add(down);
        Step up = down;
        up.kind = Step::Kind::DialUp;
        up.at = at + mOperator.Between(0.05, 0.2);
        up.label.clear();
        Add(up);
        return up.at;
    }
    down.kind = Step::Kind::KeyDown;
    Add(down);
    Step up = down;
    up.kind = Step::Kind::KeyUp;
    // A tap: well inside the hold time, never near it.
    up.at =
        at + (IsToggle(key.action) ? mOperator.Between(0.08, 0.6) : mOperator.Between(0.05, 0.2));
    up.label.clear();
    Add(up);
    return up.at;
}

// Meant for broadcast and record keys: any action other than broadcast is labelled as record. The
// return value is the release of the held key.
double Script::HoldToggle(double at, const PlacedKey& key) {
    Step down;
    down.kind = Step::Kind::KeyDown;
    down.at = at;
    down.context = key.context;
    down.action = key.action;
    down.label = key.action == kBroadcast ? "broadcast held" : "record held";
    Add(down);
    // Well beyond the hold time, never near it.
    const double held = mOperator.Between(1.4, 2.6);
    if (mOperator.Chance(0.5)) {
        // The other hand presses something meanwhile.
        if (const PlacedKey* other = KeyOnPage({kShot, kMultiShot, kGo, kLayerDial})) {
            // Ends before the held key is released: for a hold of 1.4 s it starts at most 1.1 s in
            // and lasts at most 0.2 s, so it is over by 1.3 s.
            PressKey(at + mOperator.Between(0.1, held - 0.3), *other, "shot press");
        }
    }
    Step up = down;
    up.kind = Step::Kind::KeyUp;
    up.at = at + held;
    up.label.clear();
    Add(up);
    return up.at;
}

// Adds one to five separate turns and labels the first only, so the series counts as one activity.
// The time returned lies one gap after the last turn.
double Script::TurnDial(double at, const PlacedKey& key) {
    const int turns = mOperator.Whole(1, 5);
    for (int turn = 0; turn < turns; ++turn) {
        Step rotate;
        rotate.kind = Step::Kind::DialRotate;
        rotate.at = at;
        rotate.context = key.context;
        rotate.action = key.action;
        // The direction is drawn apart from the size, so the result is -3 to -1 or 1 to 3 and
        // never 0.
        rotate.number = mOperator.Chance(0.5) ? mOperator.Whole(1, 3) : -mOperator.Whole(1, 3);
        rotate.label = turn == 0 ? "dial turn" : "";
        Add(rotate);
        at += mOperator.Between(0.08, 0.3);
    }
    return at;
}

// Presses start 0.02 to 0.15 s apart while one can last 0.2 s, so a press may begin before the
// previous one is released.
double Script::Burst(double at) {
    const int presses = mOperator.Whole(3, 8);
    // Sometimes a tap on a toggle lies across the burst.
    const PlacedKey* tapped = mOperator.Chance(0.3) ? KeyOnPage({kBroadcast, kRecord}) : nullptr;
    double tapUp = 0;
    if (tapped != nullptr) {
        Step down;
        down.kind = Step::Kind::KeyDown;
        down.at = at;
        down.context = tapped->context;
        down.action = tapped->action;
        down.label = "toggle tap across a burst";
        Add(down);
        Step up = down;
        up.kind = Step::Kind::KeyUp;
        up.label.clear();
        up.at = at + mOperator.Between(0.2, 0.6);
        Add(up);
        tapUp = up.at;
        // Moves the burst just behind the toggle's key-down, so that the tap is already under way
        // when the first press comes.
        at += 0.02;
    }
    for (int press = 0; press < presses; ++press) {
        const PlacedKey* key = KeyOnPage({kShot, kShot, kShot, kMultiShot, kGo, kLayerDial});
        if (key == nullptr) break;
        if (key->isDial && mOperator.Chance(0.4)) {
            Step tap;
            tap.kind = Step::Kind::TouchTap;
            tap.at = at;
            tap.context = key->context;
            tap.action = key->action;
            tap.label = "strip tap in a burst";
            Add(tap);
        } else {
            PressKey(at, *key, key->isDial ? "dial push in a burst" : "press in a burst");
        }
        at += mOperator.Between(0.02, 0.15);
    }
    // The tap can outlast the burst: three presses 0.02 s apart finish at 0.08 s, while the
    // release may come at 0.6 s. Without the later of the two, the next activity could press the
    // same toggle while it is still down.
    return std::max(at, tapUp);
}

// Presses one key three or four times in quick succession, sometimes with another key of the same
// action in second place, giving A, B, A instead of A, A, A. A shot press may go in front, and
// then carries the label, since that goes to whichever press is first.
double Script::Impatient(double at) {
    const PlacedKey* first = KeyOnPage({kShot, kShot, kMultiShot, kGo, kLayerDial});
    if (first == nullptr) return at;
    const PlacedKey* second = KeyOnPage({first->action});
    std::vector<const PlacedKey*> presses = {first, first, first};
    // The search by action can return the first key itself, and always does when it is the only
    // one of its kind; the series then stays on one key.
    if (second != nullptr && second != first && mOperator.Chance(0.6)) presses[1] = second;
    if (mOperator.Chance(0.5)) presses.push_back(first);
    // Often after a press of yet another key, still under way when the others come.
    if (const PlacedKey* before = KeyOnPage({kShot}); before != nullptr && mOperator.Chance(0.7)) {
        presses.insert(presses.begin(), before);
    }
    for (std::size_t press = 0; press < presses.size(); ++press) {
        const std::string label = press == 0 ? "impatient presses" : "";
        PressKey(at, *presses[press], label);
        at += mOperator.Between(0.03, 0.15);
    }
    return at;
}

nlohmann::json Script::NewSettings(const PlacedKey& key) {
    Random& random = mOperator;
    if (key.action == kShot) {
        const double choice = random.Unit();
        // Indices reach 6 while the first show lists two to four shots on a layer, so some of
        // these keys point past the list and some, with 0, at Clear Layer.
        if (choice < 0.5) return PositionSettings(random.Whole(1, 5), random.Whole(0, 6));
        const std::string name = random.Pick(kFollowedNames);
        // Layer and index are drawn independently of the name, so they need not be where that name
        // is listed.
        return NameSettings(name, random.Whole(1, 5), random.Whole(0, 4));
    }
    if (key.action == kMultiShot) {
        std::vector<int> indices;
        std::vector<std::string> names;
        const bool byName = random.Chance(0.4);
        // Uses the first show because GenerateWorld has already finished: mShow now holds the
        // lists as its last event left them, not as they are at the time of this step.
        const auto show = FirstShow();
        for (std::size_t layer = 0; layer < 5; ++layer) {
            const int index = random.Chance(0.2) ? -1 : random.Whole(0, 4);
            indices.push_back(index);
            // The test for a positive index must come before the cast, which would turn -1 into a
            // huge number. On layer 5, with two shots, index 2 gives "Logo Bug", 3 gives "Nowhere
            // Listed" and -1 an empty name.
            if (byName && index > 0 && static_cast<std::size_t>(index) <= show[layer].size()) {
                names.push_back(show[layer][static_cast<std::size_t>(index - 1)]);
            } else if (byName && index == 0) {
                names.push_back("Clear Layer " + std::to_string(layer + 1));
            } else {
                names.push_back(byName && index > 0 ? "Nowhere Listed" : "");
            }
        }
        return MultiShotSettings(byName ? "name" : "position", indices, names);
    }
    if (key.action == kAutoLive) {
        return ToggleSettings(random.Pick(std::vector<std::string>{"toggle", "on", "off"}), false);
    }
    if (key.action == kBroadcast || key.action == kRecord) {
        return ToggleSettings(random.Pick(std::vector<std::string>{"toggle", "start", "stop"}),
                              random.Chance(0.7));
    }
    if (key.isDial) return DialSettings(random.Whole(1, 5));
    return nlohmann::json::object();
}

double Script::ChangeSettings(double at, const PlacedKey& key) {
    // A go key has no settings to change, so nothing is added and no time passes.
    if (key.action == kGo) return at;
    if (mOperator.Chance(0.5)) {
        Step page;
        page.kind = Step::Kind::OpenSettingsPage;
        page.at = at;
        page.context = key.context;
        page.action = key.action;
        Add(page);
        at += mOperator.Between(0.2, 1.0);
    }
    Step change;
    change.kind = Step::Kind::ChangeSettings;
    change.at = at;
    change.context = key.context;
    change.action = key.action;
    change.value = NewSettings(key);
    change.label = "settings change";
    Add(change);
    // Writes the new settings back, so that mPages holds what each key was last set to. The action
    // stays as it was, so KeyOnPage goes on finding the key for the same activities.
    for (PlacedKey& placed : mPages[mPage]) {
        if (placed.context == key.context) placed.settings = change.value;
    }
    return at;
}

// Runs one activity after another on a single clock, each returning the time at which the next may
// follow. Every round moves the clock on by at least 0.05 s, so the loop ends even when activities
// find no key.
void Script::GenerateOperator(double until) {
    Random& random = mOperator;
    double at = 2;
    while (at < until) {
        at += 0.05 + random.Exponential(0.5);
        // Long enough for the longest activity (a hold, a burst, a turn) to end in time.
        if (at + 3 >= until) break;
        if (InSleep(at, at + 3)) {
            // mSleeps is in order of time, so one pass also clears a second sleep soon after the
            // first. With a sleep from 20 to 24, a start at 18 would reach 21, past 19.7, and
            // moves to 24.5. The next round adds a gap and checks again.
            for (const auto& [sleeps, wakes] : mSleeps) {
                if (at < wakes + 0.5 && at + 3 > sleeps - 0.3) at = wakes + 0.5;
            }
            continue;
        }
        // An operator who sees nothing happen presses again.
        const double impatience = InSlowCalls(at) ? 20 : 4;
        // The index drawn is the case number below, so weights and cases must stay in step; the
        // sixteenth weight leads to the default case. The other fifteen add up to 92, so impatient
        // presses make up 4 in 96 activities normally and 20 in 112 during slow calls.
        const std::size_t activity =
            random.Weighted({26, 5, 6, 8, 4, 4, 8, 6, 3, 1, 6, 5, 2, 3, 5, impatience});
        const PlacedKey* key = nullptr;
        switch (activity) {
            case 0:
                // The assignment inside the condition is intended: when the page has no such key,
                // the activity adds nothing and leaves the clock alone. The cases below work the
                // same way.
                if ((key = KeyOnPage({kShot}))) at = PressKey(at, *key, "shot press");
                break;
            case 1:
                if ((key = KeyOnPage({kMultiShot}))) at = PressKey(at, *key, "multishot press");
                break;
            case 2:
                if ((key = KeyOnPage({kGo}))) at = PressKey(at, *key, "go press");
                break;
            case 3:
                if ((key = KeyOnPage({kBroadcast, kRecord}))) at = PressKey(at, *key, "toggle tap");
                break;
            case 4:
                if ((key = KeyOnPage({kBroadcast, kRecord}))) at = HoldToggle(at, *key);
                break;
            case 5:
                if ((key = KeyOnPage({kAutoLive}))) at = PressKey(at, *key, "auto-live press");
                break;
            case 6:
                if ((key = KeyOnPage({kLayerDial}))) at = TurnDial(at, *key);
                break;
            case 7:
                if ((key = KeyOnPage({kLayerDial}))) at = PressKey(at, *key, "dial push");
                break;
            case 8:
            // Two cases share this code, and the number tells them apart: with weights 3 and 1,
            // one touch in four is a long one.
            case 9:
                if ((key = KeyOnPage({kLayerDial}))) {
                    Step tap;
                    tap.kind = Step::Kind::TouchTap;
                    tap.at = at;
                    tap.context = key->context;
                    tap.action = key->action;
                    tap.flag = activity == 9;
                    tap.label = tap.flag ? "long touch" : "strip tap";
                    Add(tap);
                }
                break;
            case 10:
                at = Burst(at);
                break;
            case 11:
                if ((key = KeyOnPage(
                         {kShot, kMultiShot, kBroadcast, kRecord, kAutoLive, kLayerDial}))) {
                    at = ChangeSettings(at, *key);
                }
                break;
            case 12:
                if ((key = KeyOnPage({kShot, kMultiShot, kLayerDial}))) {
                    Step page;
                    page.kind = Step::Kind::OpenSettingsPage;
                    page.at = at;
                    page.context = key->context;
                    page.action = key->action;
                    page.label = "settings page opens";
                    Add(page);
                }
                break;
            case 13: {
                // Mostly between the two pages of keys, now and then to the empty one.
                std::size_t next = mPage == 0 ? 1 : 0;
                if (random.Chance(0.2)) next = 2;
                Step page;
                page.kind = Step::Kind::ShowPage;
                page.at = at;
                page.number = static_cast<int>(next);
                page.label = "page switch";
                Add(page);
                // From here on KeyOnPage draws from the new page, so the steps that follow only
                // use keys that are on screen by then.
                mPage = next;
                break;
            }
            case 14:
                // The operator watches for a while.
                at += random.Between(3, 8);
                break;
            default:
                at = Impatient(at);
                break;
        }
        // A page without keys for the chosen activity leaves the operator idle a moment.
        if (mPages[mPage].empty() && activity != 13 && random.Chance(0.5)) {
            // Only the empty page gets here, and no activity finds a key on it. Without this way
            // back to the first page, the operator would leave it by activity 13 alone, about 3
            // draws in 96. That activity is excepted above, so a switch to the empty page is not
            // undone at once.
            Step page;
            page.kind = Step::Kind::ShowPage;
            page.at = at + 0.5;
            page.number = 0;
            page.label = "page switch";
            Add(page);
            mPage = 0;
            at += 0.5;
        }
    }
}
