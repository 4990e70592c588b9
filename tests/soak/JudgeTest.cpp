// The soak's judge on records made up for it: each case is what the host sent and what
// reached Vorlane, and the violations the judge must find in it, or that it must not.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Judge.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* const kShot = "net.nimbrel.vorlane.shot";
const char* const kGo = "net.nimbrel.vorlane.go";
const char* const kBroadcast = "net.nimbrel.vorlane.broadcast";
const char* const kAutoLive = "net.nimbrel.vorlane.autolive";

/// One thing in a record: a key going down or up, an alert on a key, or a call reaching
/// Vorlane on a connection.
struct Event {
    // Seconds after the start of the record. Nothing waits for them: they only become the time
    // stamps that the judge is given.
    double at;
    // "down", "up" and "alert" concern the key named by context. Any other text is taken as the
    // name of an operation that reached Vorlane, with args and connection belonging to it.
    std::string what;
    std::string context;
    json args = json::array();
    int connection = 1;
};

/// Layer 1: Clear Layer (1), A (6), B (7), C (8); layer 2: Clear Layer (2), D (9).
VorlaneState Show() {
    VorlaneState state;
    state.broadcasting = true;
    for (int layer = 1; layer <= 5; ++layer) {
        // The layer number doubles as the id of its Clear Layer shot, so ids 1 to 5 are taken and
        // the named shots start at 6.
        state.layers[static_cast<std::size_t>(layer - 1)].shots.push_back({layer, "Clear Layer"});
    }
    state.layers[0].shots.insert(state.layers[0].shots.end(), {{6, "A"}, {7, "B"}, {8, "C"}});
    state.layers[1].shots.push_back({9, "D"});
    return state;
}

// The index counts Clear Layer as 0: Position(1, 1) is A, Position(1, 2) is B and Position(2, 1)
// is D. The settings hold both numbers as text.
json Position(int layer, int index) {
    return {{"mode", "position"},
            {"layer", std::to_string(layer)},
            {"index", std::to_string(index)},
            {"name", ""}};
}

/// A judge that has seen Vorlane's show and keys for its shots A, B and D (two for A), a go
/// key, a broadcast key that stops only when held, and an auto-live key that only turns on.
class Record {
public:
    // The callback captures this, so a Record has to stay where it was built. It keeps only the
    // kind of each violation, which is what the cases compare.
    Record()
        : start(Clock::now()),
          judge(
              report,
              [this](const std::string& kind, const std::string&, Clock::time_point) {
                  // The keys show nothing in these records: only the calls and presses count.
                  if (kind != "truth" && kind != "settings kept") found.insert(kind);
              },
              start) {
        judge.VorlaneRunning(true, start);
        judge.Launched(true, start);
        judge.State(Show(), start);
        // Off unless JUDGE_TRACE is set in the environment, whatever its value.
        judge.Trace(getenv("JUDGE_TRACE") != nullptr);
        const std::vector<std::pair<std::string, std::pair<std::string, json>>> keys = {
            {"kA", {kShot, Position(1, 1)}},
            {"kA-again", {kShot, Position(1, 1)}},
            {"kB", {kShot, Position(1, 2)}},
            {"kD", {kShot, Position(2, 1)}},
            {"go", {kGo, json::object()}},
            {"bc", {kBroadcast, {{"press", "toggle"}, {"holdToStop", true}}}},
            {"al", {kAutoLive, {{"press", "on"}}}},
        };
        for (const auto& [context, key] : keys) {
            judge.KeyShown(context, key.first, key.second, start);
            // Remembered so that Play can fill in a step's action from the context alone.
            actions[context] = key.first;
        }
    }

    Clock::time_point At(double seconds) const {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Hands the events to the judge one by one in the order of the list, without sorting them, so
    // a case has to list them by time.
    void Play(const std::vector<Event>& events) {
        for (const Event& event : events) {
            Step step;
            step.context = event.context;
            step.action = actions[event.context];
            step.label = event.what + " " + event.context;
            if (event.what == "down") {
                step.kind = Step::Kind::KeyDown;
                judge.Press(step, At(event.at));
            } else if (event.what == "up") {
                step.kind = Step::Kind::KeyUp;
                judge.Release(step, At(event.at));
            } else if (event.what == "alert") {
                SoakHost::Frame frame;
                frame.received = At(event.at);
                frame.event = "showAlert";
                frame.context = event.context;
                judge.Frames({frame});
            } else {
                // Calls carry their time as whole microseconds since the steady clock's epoch,
                // while presses and frames are given as time points. Both start from At, so they
                // stay comparable.
                const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                    At(event.at).time_since_epoch());
                judge.Calls(json::array({{{"at", at.count()},
                                          {"conn", event.connection},
                                          {"op", event.what},
                                          {"args", event.args}}}));
            }
        }
        // Thirty seconds lie far behind the last event of every case (the latest is at about 2.4),
        // so a press still without an answer is overdue by then and gets reported.
        judge.Look(At(30));
        judge.Finish(At(30));
    }

    // The order of these members matters, as they are initialised in the order of declaration. The
    // judge is built from start and report and its callback writes to found, so all three have to
    // exist before it.
    Clock::time_point start;
    Report report;
    std::set<std::string> found;
    Judge judge;
    std::map<std::string, std::string> actions;
};

/// A press's calls: the layer switch, the look-up and the shot into preview.
std::vector<Event> ShotCalls(double at, int layer, int shotId, int connection = 1) {
    // The three calls follow each other at 0.2 ms. The look-up's index is 1 for every shot, also
    // for B at index 2; what tells the cases apart is the layer and the shot id.
    return {{at, "SwitchLayer", "", json::array({layer}), connection},
            {at + 0.0002, "GetShotIDByIndex", "", json::array({1}), connection},
            {at + 0.0004, "SetActiveShot", "", json::array({shotId}), connection}};
}

/// A toggle press's reads of Vorlane's state, then what it switches.
std::vector<Event> ToggleCalls(double at, const std::string& op, json args = json::array()) {
    std::vector<Event> calls = {{at, "IsVorlaneRunning", ""},
                                {at + 0.0002, "IsBroadcasting", ""},
                                {at + 0.0004, "IsRecording", ""},
                                {at + 0.0006, "IsAutoLiveOn", ""}};
    // Without an op the press only reads the state and switches nothing, as when a held key has
    // just gone down.
    if (!op.empty()) calls.push_back({at + 0.0008, op, "", std::move(args)});
    return calls;
}

// Strings the parts together as they come. Times are not compared, so parts that overlap would
// have to be interleaved by the caller.
std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
    std::vector<Event> events;
    for (std::vector<Event>& part : parts) events.insert(events.end(), part.begin(), part.end());
    return events;
}

struct JudgeCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<Event> events;
    // Every kind that must be found, and no other; empty for a record in which the judge must find
    // nothing. One event can break two rules: shot calls at 2.4 s for a press at 0 come too late
    // to belong to it, so they are unasked and the press is unanswered.
    std::set<std::string> violations;
};

// Found by GoogleTest through the type's namespace, so that a failure shows the case's name and
// not the bytes of the struct.
void PrintTo(const JudgeCase& judged, std::ostream* out) {
    *out << judged.name;
}

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, FindsWhatIsWrongInTheRecordAndNothingElse) {
    Record record;
    record.Play(GetParam().events);
    // Comparing sets makes a missing kind fail as well as a surplus one, while the same kind found
    // twice counts once.
    EXPECT_EQ(record.found, GetParam().violations);
}

// In the merge cases A, B and A again are pressed while D's press is under way. One shot call may
// answer both presses of A, but only after B's: B at 0.6 and A at 0.9 is accepted, while A first
// leaves the last press of A unanswered. The broadcast key stops only when held: with the key up
// at 0.3 a stop at 1.0 is unasked, with the key down until 1.5 it is right.
INSTANTIATE_TEST_SUITE_P(
    Records, JudgeTest,
    ::testing::Values(
        JudgeCase{"ATapThatStopsTheBroadcast",
                  Join({{{0, "down", "bc"}},
                        ToggleCalls(0.001, ""),
                        {{0.3, "up", "bc"}},
                        ToggleCalls(1.0, "StopBroadcast")}),
                  {"nothing unasked"}},
        JudgeCase{"AHoldThatStopsOnceItIsComplete",
                  Join({{{0, "down", "bc"}},
                        ToggleCalls(0.001, ""),
                        ToggleCalls(1.0, "StopBroadcast"),
                        {{1.5, "up", "bc"}}}),
                  {}},
        JudgeCase{"APressCarriedOutLongAfterAStall",
                  Join({{{0, "down", "kA"}}, ShotCalls(2.4, 1, 6)}),
                  {"nothing unasked", "every press answered"}},
        JudgeCase{"PressesOfOneKeyMergedAtTheLaterPlace",
                  Join({{{0, "down", "kD"}},
                        ShotCalls(0.001, 2, 9),
                        {{0.05, "down", "kA"}, {0.1, "down", "kB"}, {0.15, "down", "kA"}},
                        ShotCalls(0.6, 1, 7),
                        ShotCalls(0.9, 1, 6)}),
                  {}},
        JudgeCase{"PressesOfOneKeyMergedAtTheEarlierPlace",
                  Join({{{0, "down", "kD"}},
                        ShotCalls(0.001, 2, 9),
                        {{0.05, "down", "kA"}, {0.1, "down", "kB"}, {0.15, "down", "kA"}},
                        ShotCalls(0.6, 1, 6),
                        ShotCalls(0.9, 1, 7)}),
                  {"every press answered"}},
        JudgeCase{"APressThatWaitedForTheLockWhileTheNextOfItsKeyCame",
                  Join({{{0, "down", "kA"}, {0.2, "down", "kA"}},
                        ShotCalls(0.5, 1, 6),
                        ShotCalls(0.8, 1, 6)}),
                  {}},
        JudgeCase{"TwoKeysForOneShotAroundAThird",
                  Join({{{0, "down", "kD"}},
                        ShotCalls(0.001, 2, 9),
                        {{0.05, "down", "kA"}, {0.08, "down", "kA-again"}, {0.15, "down", "kA"}},
                        ShotCalls(0.6, 1, 6),
                        ShotCalls(0.9, 1, 6)}),
                  {}},
        JudgeCase{
            "APressWithNeitherItsEffectNorAnAlert", {{0, "down", "kB"}}, {"every press answered"}},
        JudgeCase{"APressAnsweredByTheAlert", {{0, "down", "kB"}, {1.0, "alert", "kB"}}, {}},
        JudgeCase{"AKeyThatOnlyTurnsAutoLiveOnTurnsItOff",
                  Join({{{0, "down", "al"}}, ToggleCalls(0.001, "SetAutoLive", {false})}),
                  {"nothing unasked"}},
        JudgeCase{"AShotOfAnotherKeysLayer",
                  Join({{{0, "down", "kA"}}, ShotCalls(0.001, 2, 9)}),
                  {"nothing unasked", "every press answered"}},
        JudgeCase{"GoPressesMergedWhileAGoIsUnderWay",
                  {{0, "down", "go"},
                   {0.001, "Go", ""},
                   {0.04, "down", "go"},
                   {0.15, "down", "go"},
                   {0.25, "down", "go"},
                   {0.43, "Go", ""}},
                  {}},
        JudgeCase{"AGoForAGoPress", {{0, "down", "go"}, {0.001, "Go", ""}}, {}}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

/// A key that still shows the shot as plain long after Vorlane put it in preview tells a
/// lie; one that showed it in time does not.
TEST(JudgeTruthTest, AKeyMustShowAChangeWithinTwoPollingIntervalsAndARead) {
    // Both rounds play the same record with a fresh judge. The only difference is the repaint at
    // 5.5 s.
    for (const bool shownInTime : {false, true}) {
        SCOPED_TRACE(shownInTime);
        Clock::time_point start = Clock::now();
        Report report;
        std::vector<std::string> found;
        Judge judge(
            report,
            [&](const std::string& kind, const std::string& detail, Clock::time_point) {
                found.push_back(kind + ": " + detail);
            },
            start);
        const auto at = [&](double seconds) {
            return start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds));
        };
        const auto paint = [&](double seconds, const std::string& picture) {
            SoakHost::Frame image;
            image.received = at(seconds);
            image.event = "setImage";
            image.context = "kA";
            image.payload = {{"image", picture}};
            // The title frame starts as a copy of the image frame and so has the same time and
            // key; only the event and the payload are replaced.
            SoakHost::Frame title = image;
            title.event = "setTitle";
            title.payload = {{"title", "A"}};
            judge.Frames({image, title});
        };
        judge.VorlaneRunning(true, start);
        judge.Launched(true, start);
        VorlaneState state = Show();
        judge.State(state, start);
        judge.KeyShown("kA", kShot, Position(1, 1), start);
        paint(0.1, "layer1");
        judge.Look(at(3.5));
        // Up to here the key is right: A is not in preview and the picture is the plain one.
        EXPECT_TRUE(found.empty());
        // 6 is the id of A, the shot that kA stands for, so from 4 s on the plain picture is out
        // of date.
        state.layers[0].preview = 6;
        judge.State(state, at(4));
        if (shownInTime) paint(5.5, "layer1Preview");
        judge.Look(at(6.5));
        // The looks come 2.5 s and 3.5 s after the change. Together they must give a single report
        // for the stale picture, and none when the repaint came 1.5 s after the change.
        judge.Look(at(7.5));
        EXPECT_EQ(found.size(), shownInTime ? 0u : 1u);
        if (!found.empty()) {
            EXPECT_NE(found[0].find("truth: kA shows picture \"layer1\""), std::string::npos)
                << found[0];
        }
    }
}

}  // namespace
