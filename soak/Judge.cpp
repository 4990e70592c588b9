/*
 * Checks a running soak against three demands: the deck shows what is true, Vorlane gets no
 * changing call that no input explains, and each press is answered. The caller feeds in inputs,
 * frames, Vorlane's calls and states, settings and faults, with their times; these are gathered
 * into watched keys, presses, listings and pending calls. Look then compares faces, matches
 * settled calls to presses and judges presses whose time is up. The matching has to come before
 * the judging of presses, which relies on its marks. Finish does the last two steps without
 * waiting. Findings go out through the violation callback, counts into the report.
 */
#include "Judge.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "Intended.h"
#include "LayerDial.h"
#include "SettingsFormat.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// Between the host writing an event and the plugin stamping it when it reads it, and
/// between two programs reading the one clock: room for a loaded machine, far below the
/// waits the checks are about.
constexpr auto kSlack = 250ms;
/// A press that merged with a later one was waiting when the later one came: it came well
/// before the press began to call.
constexpr auto kDelivery = 5ms;
/// How long a press may take to be answered, whatever Vorlane does: the allowed wait, and
/// the calls of a multishot press that each take the call time-out.
constexpr auto kAnswerTime = 15s;
/// Room beyond the two polling intervals and one read, for a loaded machine.
constexpr auto kTruthMargin = 700ms;
// What one read of Vorlane's state may take when no call is slowed; Window adds to it for slow
// calls.
constexpr auto kOneRead = 300ms;

const std::string kShot(action_ids::kShot);
const std::string kMultiShot(action_ids::kMultiShot);
const std::string kGo(action_ids::kGo);
const std::string kBroadcast(action_ids::kBroadcast);
const std::string kRecord(action_ids::kRecord);
const std::string kAutoLive(action_ids::kAutoLive);
const std::string kLayerDial(action_ids::kLayerDial);

// The calls that need an input to explain them; reads and SwitchLayer are left out.
// ToggleBroadcast and ToggleRecord are listed although Compatible accepts them for no kind of
// press, so one of them from the plugin is reported.
bool Changes(const std::string& op) {
    return op == "SetActiveShot" || op == "Go" || op == "StartBroadcast" || op == "StopBroadcast" ||
           op == "ToggleBroadcast" || op == "StartRecording" || op == "StopRecording" ||
           op == "ToggleRecord" || op == "SetAutoLive";
}

// Meaningful only for an op that has passed Changes: it would say true of a read as well.
bool SwitchesToggle(const std::string& op) {
    return op != "SetActiveShot" && op != "Go";
}

std::string Text(const nlohmann::json& settings, const std::string& key) {
    if (!settings.is_object() || !settings.contains(key) || !settings[key].is_string()) return "";
    return settings[key].get<std::string>();
}

int Number(const nlohmann::json& settings, const std::string& key, int otherwise) {
    return ParseSettingNumber(Text(settings, key)).value_or(otherwise);
}

/// What a toggle key's settings ask a press to do.
struct Rule {
    // One of "toggle", "on" or "off", whichever words the settings use for it.
    std::string intent = "toggle";
    bool holdToStop = true;
};

// Auto live uses "on" and "off" where the other toggles use "start" and "stop"; any other word, or
// none, leaves "toggle". With "stop" on a record key the intent is "off", while the same word on
// an auto live key changes nothing.
Rule RuleOf(const std::string& action, const nlohmann::json& settings) {
    Rule rule;
    const std::string press = Text(settings, "press");
    const bool autoLive = action == kAutoLive;
    if (press == (autoLive ? "on" : "start")) rule.intent = "on";
    if (press == (autoLive ? "off" : "stop")) rule.intent = "off";
    // Auto live has no hold. For the others a hold is needed unless the settings hold a real
    // boolean false; text such as "false" is ignored.
    rule.holdToStop = !autoLive;
    if (!autoLive && settings.is_object() && settings.contains("holdToStop") &&
        settings["holdToStop"].is_boolean()) {
        rule.holdToStop = settings["holdToStop"].get<bool>();
    }
    return rule;
}

/// Log lines and alert reasons with their particulars taken out, so that like counts with
/// like.
std::string Normalised(const std::string& text) {
    // Static, so that the patterns are compiled once and not for each log line. A line such as:
    // shot "Intro 2" missing on layer 3, becomes: shot "..." missing on layer N.
    static const std::regex kQuoted("\"[^\"]*\"");
    static const std::regex kDigits("[0-9]+");
    return std::regex_replace(std::regex_replace(text, kQuoted, "\"...\""), kDigits, "N");
}

/// The position a strip line names: "PVW 3 Intro" or "Push: 3 Intro".
std::optional<int> StripPosition(const std::string& line) {
    // The whole line must match, so "No shots" gives no position, while "Push: 12 Outro" gives 12.
    static const std::regex kLine("^(PVW|Push:) ([0-9]+)( .*)?$");
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) return std::nullopt;
    return std::stoi(match[2]);
}

// Strip items are objects whose text is under "value"; any other shape reads as "".
std::string ItemValue(const nlohmann::json& items, const std::string& item) {
    const auto found = items.find(item);
    if (found == items.end() || !found->is_object()) return "";
    const auto value = found->find("value");
    return value != found->end() && value->is_string() ? value->get<std::string>() : "";
}

}  // namespace

// Each time of change begins at the start of the run, so the first checks wait a full window as
// they would after a real change.
Judge::Judge(Report& report, Violation violation, Clock::time_point start)
    : mReport(report), mViolation(std::move(violation)), mStart(start) {
    mLinkChanged = mStart;
    mTogglesChanged = mStart;
    mLayerChanged.fill(mStart);
    mInstanceStarted = mStart;
}

// Times in reports are seconds since the start of the run: 12.3456 s in prints as "12.346 s".
std::string Judge::At(Clock::time_point time) const {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f s",
                  std::chrono::duration<double>(time - mStart).count());
    return text;
}

// How long the deck may lag behind a change before it counts as wrong: two polls, one read and a
// margin. Without slow calls that is two polling intervals and 1 s; a delay of 10 ms on every call
// adds 200 times 10 ms, so 2 s more.
Clock::duration Judge::Window() const {
    Clock::duration read = kOneRead;
    // The larger delay counts, since reads begun under an earlier fault may overlap the present
    // one.
    const std::chrono::milliseconds slow =
        mFault ? std::max(mFault->slowEveryCall, mSlowEveryCall) : mSlowEveryCall;
    // A read is a couple of hundred calls at most, each slower by the delay.
    if (slow.count() > 0) read += 200 * slow;
    return 2 * kPollInterval + read + kTruthMargin;
}

// Starts a new record for the key, dropping what was known of earlier turns, presses and reports
// in that place. Its window starts at `at`, so the plugin has time to draw it.
void Judge::KeyShown(const std::string& context, const std::string& action,
                     const nlohmann::json& settings, Clock::time_point at) {
    Watched key;
    key.action = action;
    key.settings = settings;
    // A shot key keeps what the plugin was given before, until the host gives it more.
    const auto delivered = mDelivered.find(context);
    if ((action == kShot || action == kMultiShot) && delivered != mDelivered.end()) {
        key.settings = delivered->second.settings;
    }
    key.changed = at;
    key.lastMatched = at;
    mKeys[context] = key;
    mScreen.Show(context);
}

// Presses, deliveries and stored settings stay, because a press sent before the key went away must
// still be accounted for.
void Judge::KeyHidden(const std::string& context) {
    mKeys.erase(context);
    mScreen.Hide(context);
}

void Judge::OperatorSettings(const std::string& context, const nlohmann::json& settings) {
    mOperatorSettings[context] = settings;
}

// Gives the first setting the host no longer holds as the operator chose it, or "" when all are
// kept or one side is not known yet.
std::string Judge::LostSetting(const std::string& context, const Watched& key) const {
    const auto intended = mOperatorSettings.find(context);
    const auto stored = mStored.find(context);
    if (intended == mOperatorSettings.end() || stored == mStored.end()) return "";
    // What the operator chose must stay: a key that follows a name may have its place
    // written back, nothing else.
    std::vector<std::string> kept;
    if (key.action == kShot) {
        kept = {"mode", "name"};
        // In name mode the plugin may write back where it found the shot, so layer and index are
        // left out of the comparison; in position mode they are the operator's own choice.
        if (Text(intended->second, "mode") != "name") kept.insert(kept.end(), {"layer", "index"});
    } else if (key.action == kMultiShot) {
        kept = {"mode", "name1", "name2", "name3", "name4", "name5"};
        if (Text(intended->second, "mode") != "name") {
            kept.insert(kept.end(), {"index1", "index2", "index3", "index4", "index5"});
        }
    } else if (key.action == kLayerDial) {
        kept = {"layer"};
    } else if (key.action != kGo) {
        kept = {"press", "holdToStop"};
    }
    for (const std::string& member : kept) {
        // A missing member reads as null on both sides, so a setting absent from both is no loss,
        // while one that was added or removed is.
        const nlohmann::json wanted = intended->second.value(member, nlohmann::json());
        const nlohmann::json held = stored->second.is_object()
                                        ? stored->second.value(member, nlohmann::json())
                                        : nlohmann::json();
        if (wanted != held) {
            return "\"" + member + "\" is " + held.dump() + " where the operator set " +
                   wanted.dump();
        }
    }
    return "";
}

void Judge::DeviceBlanked(Clock::time_point at) {
    mScreen.Blank();
    // The faces are gone through no fault of the plugin, so each key gets a fresh window to be
    // drawn again.
    for (auto& [context, key] : mKeys) key.changed = at;
}

// Notes what the operator did together with what was known then, so that later calls and alerts
// can be held against it. ExplainCalls and JudgePresses work from this record and not from the
// key, which may change or vanish meanwhile.
void Judge::Press(const Step& step, Clock::time_point sent) {
    const auto watched = mKeys.find(step.context);
    // A press on a place that shows no key can cause nothing and is not recorded.
    if (watched == mKeys.end()) return;
    Watched& key = watched->second;
    Pressed press;
    press.at = sent;
    press.context = step.context;
    press.action = step.action;
    // A copy: settings delivered after the press must not alter what it is judged by.
    press.settings = key.settings;
    press.label = step.Describe();
    if (step.kind == Step::Kind::DialDown || step.kind == Step::Kind::TouchTap) {
        // A tap with the flag set leaves no record: no answer is expected of it, and it explains
        // no call.
        if (step.kind == Step::Kind::TouchTap && step.flag) return;
        press.kind = step.kind == Step::Kind::DialDown ? PressKind::Push : PressKind::Tap;
        press.layer = LayerDial::LayerFromSettings(key.settings);
        const Screen::Face* face = mScreen.Of(step.context);
        // An exempt press need not be answered, but it may still explain a call, since Compatible
        // does not look at the exemption.
        const std::string preview = face != nullptr ? ItemValue(face->items, "preview") : "";
        // A strip that says Vorlane is not linked, or that the layer has no shot, already
        // tells the operator that a gesture cannot act; so does a link that is changing.
        press.exempt = preview.empty() || preview == "Vorlane not linked" ||
                       preview == "No shots" || mFault.has_value() ||
                       sent - mLinkChanged < Window();
        // While the host does not read, the strip it shows may be behind what the plugin
        // sent it, and the push takes what the plugin sent: any shot of the layer then.
        const bool stripBehind = mFault && mFault->holdsAnswers;
        if (press.kind == PressKind::Push && face != nullptr && !stripBehind) {
            const std::string browse = ItemValue(face->items, "browse");
            // The browse line wins over the preview, as it names the shot a push would take: with
            // "PVW 3 Intro" and "Push: 5 Outro" on the strip, position 5 is meant.
            const std::optional<int> position = StripPosition(browse.empty() ? preview : browse);
            if (position) {
                // The strip may lag behind Vorlane, so the ids that stood at this position during
                // the last 3 s are all accepted. If none is found the set stays empty, and
                // Compatible then takes any shot of the layer.
                press.pushedIds = IdsAt(press.layer, *position, sent - 3s, sent, mInstance);
            }
        }
    } else if (step.action == kShot) {
        press.kind = PressKind::Shot;
    } else if (step.action == kMultiShot) {
        press.kind = PressKind::MultiShot;
        // One call is allowed for each layer the key uses. Slots set for layers 1 and 3 give a
        // capacity of 2, and a key with no slot set can explain no call at all.
        press.capacity = 0;
        const bool byName = Text(key.settings, "mode") == "name";
        for (int layer = 1; layer <= 5; ++layer) {
            const std::string digit = std::to_string(layer);
            const bool used = byName ? !Text(key.settings, "name" + digit).empty()
                                     : StoredIndex(Number(key.settings, "index" + digit, -1)) >= 0;
            if (used) ++press.capacity;
        }
    } else if (step.action == kGo) {
        press.kind = PressKind::Go;
    } else {
        press.kind = PressKind::Toggle;
        // FaceOf needs the state of the key and this time to know whether the hold title may be
        // showing.
        key.down = true;
        key.lastDown = sent;
        const Rule rule = RuleOf(step.action, key.settings);
        // A press that can only switch on, or one that stops at once, has no hold to wait for, so
        // no second record is made.
        if ((step.action == kBroadcast || step.action == kRecord) && rule.intent != "on" &&
            rule.holdToStop) {
            // The stop a hold of the whole hold time makes, in its place among the presses.
            Pressed stop = press;
            stop.kind = PressKind::HoldStop;
            // Entered ahead of time, before it is known whether the hold will last; Release fills
            // in the moment that decides it.
            stop.at = sent + kHoldToStop;
            stop.label = "the hold of " + step.context + " complete";
            mPresses[{stop.at, ++mPressCount}] = stop;
        }
    }
    // The running count keeps the keys unique when two presses share a time, and keeps those in
    // order of arrival.
    mPresses[{press.at, ++mPressCount}] = press;
}

// Closes the newest open hold of this key. The search goes backwards because older holds of the
// same key may still be on record. The stop is not removed if the hold was short: the time of
// release is compared with its due time wherever the stop is used.
void Judge::Release(const Step& step, Clock::time_point sent) {
    const auto watched = mKeys.find(step.context);
    if (watched != mKeys.end()) {
        watched->second.down = false;
        watched->second.lastUp = sent;
    }
    for (auto press = mPresses.rbegin(); press != mPresses.rend(); ++press) {
        if (press->second.kind == PressKind::HoldStop && press->second.context == step.context &&
            !press->second.released) {
            press->second.released = sent;
            break;
        }
    }
}

// FaceOf judges the browse items only after the dial has rested from this moment on.
void Judge::Turned(const std::string& context, Clock::time_point sent) {
    const auto watched = mKeys.find(context);
    if (watched != mKeys.end()) watched->second.lastTurn = sent;
}

// Whether the host says Vorlane is there. A change either way restarts the window of every key, as
// all faces depend on the link.
void Judge::Launched(bool launched, Clock::time_point at) {
    mLaunched = launched;
    mLinkChanged = at;
}

void Judge::VorlaneRunning(bool running, Clock::time_point at) {
    mRunning = running;
    mLinkChanged = at;
    if (running) {
        // The number separates one Vorlane from the next, as shot ids of one run say nothing about
        // another. Old listings are kept under the old number, so calls still pending from before
        // the restart can be explained by them.
        ++mInstance;
        mInstanceStarted = at;
        mConnections.clear();
        // Until a new state is read FaceOf treats Vorlane as not linked, rather than showing the
        // previous run's shots.
        mState.reset();
    }
}

void Judge::FaultBegins(Clock::time_point at, std::chrono::milliseconds slowEveryCall,
                        bool holdsAnswers) {
    mFault = Fault{at, slowEveryCall, holdsAnswers};
    // Slow calls leave the link up, so only the other faults count as a change of it.
    if (slowEveryCall.count() == 0) mLinkChanged = at;
}

void Judge::FaultEnds(Clock::time_point at) {
    if (!mFault) return;
    // The span is kept after the fault is over, because JudgePresses prolongs the deadline of
    // presses that fell into it.
    if (mFault->holdsAnswers) mHeldUp.emplace_back(mFault->since, at);
    if (mFault->slowEveryCall.count() > 0) {
        // Reads that began while every call was slow may still be under way.
        mSlowEveryCall = mFault->slowEveryCall;
        mSlowUntil = at + 10s;
    } else {
        // Recovery from a fault that broke the link is itself a change, and the keys get a window
        // to catch up.
        mLinkChanged = at;
    }
    mFault.reset();
}

bool Judge::Quiet(Clock::time_point) const {
    // Under slow calls the faces must still come true, only later, which Window allows for. Under
    // any other fault nothing is claimed about them.
    return !mFault || mFault->slowEveryCall.count() > 0;
}

// Finds the last change that can alter this key's face, which is where its window begins. A key on
// a position of layer 2 is not excused by a change on layer 4, but a key that follows a name is,
// since the name may turn up on any layer.
Clock::time_point Judge::QuietSince(const Watched& key) const {
    Clock::time_point since = std::max(mLinkChanged, key.changed);
    const auto allLayers = [&] {
        for (const Clock::time_point changed : mLayerChanged) since = std::max(since, changed);
    };
    if (key.action == kShot) {
        if (Text(key.settings, "mode") == "name") {
            allLayers();
        } else {
            const int layer = StoredLayer(Number(key.settings, "layer", 1));
            // Layers are numbered from 1 and the array from 0; the range is tested so that no
            // other number reaches the array.
            if (layer >= 1 && layer <= 5) since = std::max(since, mLayerChanged[layer - 1]);
        }
    } else if (key.action == kMultiShot || key.action == kGo) {
        allLayers();
    } else if (key.action == kLayerDial) {
        const int layer = LayerDial::LayerFromSettings(key.settings);
        since = std::max(since, mLayerChanged[static_cast<std::size_t>(layer - 1)]);
    } else {
        // The remaining actions are toggles, which depend on no layer.
        since = std::max(since, mTogglesChanged);
    }
    return since;
}

// Gathers what the model needs to know at this moment: the link, the dial's rest and whether a
// hold title is still excusable.
intended::Face Judge::FaceOf(const std::string& context, const Watched& key,
                             Clock::time_point now) const {
    // All three must hold: the host has announced Vorlane, it runs, and a state has been read
    // since it started.
    const bool linked = mLaunched && mRunning && mState.has_value();
    // The extra 600 ms lets the plugin end the browsing and send the strip before the items are
    // judged.
    const bool atRest = !key.lastTurn || now - *key.lastTurn >= kDialRest + 600ms;
    // A short press shows the hold title while it is carried out and for the notice after
    // it; a press carried out late shows it late.
    const bool titleFree =
        !key.down && (!key.lastUp || now - *key.lastUp >= kHoldNotice + kAllowedWait + 1500ms) &&
        (!key.lastDown || now - *key.lastDown >= kHoldToStop + kHoldNotice + kAllowedWait + 1500ms);
    const auto stored = mStored.find(context);
    // Without a stored copy the settings last delivered stand in for it.
    return intended::Of(key.action, key.settings,
                        stored != mStored.end() ? stored->second : key.settings,
                        linked ? &*mState : nullptr, atRest, titleFree);
}

// Applies the frames to the model of the screen in the order they came, and sets aside those that
// answer a press: alerts and the title that asks for a hold.
void Judge::Frames(std::vector<SoakHost::Frame> frames) {
    for (SoakHost::Frame& frame : frames) {
        mScreen.Apply(frame);
        if (frame.event == "showAlert") {
            if (mTrace) {
                std::printf("  %s  alert on %s\n", At(frame.received).c_str(),
                            frame.context.c_str());
            }
            mAlerts[frame.context].push_back(frame.received);
            // Queued until a log line gives a reason; the reasons are taken to come in the order
            // of the alerts, whichever key they belong to.
            mUnexplainedAlerts.push_back(frame.context);
        } else if (frame.event == "setTitle" && frame.payload.is_object() &&
                   frame.payload.value("title", "") == "Hold to\nstop") {
            // The time is kept because this title is the answer to a toggle press that was too
            // short to stop anything.
            mHoldTitles[frame.context].push_back(frame.received);
        } else if (frame.event == "logMessage" && frame.payload.is_object()) {
            const std::string line = frame.payload.value("message", "");
            ++mReport.logLines[Normalised(line)];
            const std::string refused = "Key press did nothing: ";
            // With 0 as the start, rfind tests the beginning of the line only. The rest of the
            // line is the reason, counted in its normalised form.
            if (line.rfind(refused, 0) == 0) {
                ++mReport.alerts[Normalised(line.substr(refused.size()))];
                if (!mUnexplainedAlerts.empty()) mUnexplainedAlerts.pop_front();
            }
        }
    }
}

// Sorts Vorlane's log into calls that need explaining and those that only tell how far a press had
// got. Order matters: the start of a press is taken from earlier calls of the same connection.
void Judge::Calls(const nlohmann::json& calls) {
    for (const nlohmann::json& entry : calls) {
        ++mReport.callsSeen;
        Call call;
        // The stamp is read as a point on this program's steady clock, so whoever writes it must
        // count microseconds on that same clock.
        call.at = Clock::time_point(std::chrono::microseconds(entry.value("at", 0LL)));
        call.connection = entry.value("conn", 0);
        call.op = entry.value("op", "");
        call.args = entry.value("args", nlohmann::json::array());
        Connection& connection = mConnections[call.connection];
        // The soak's own connections give themselves away by asking for a name that begins this
        // way. From that call on the whole connection is left out of the matching.
        if (call.op == "GetShotIDByName" && !call.args.empty() && call.args[0].is_string() &&
            call.args[0].get<std::string>().rfind("soak world", 0) == 0) {
            connection.soaks = true;
        }
        // Vorlane's other operator: the soak's own changes explain themselves.
        if (connection.soaks) continue;
        const int read = connection.togglesRead;
        // Cleared on every call and set again only by the next one of the row, so any other call
        // in between breaks it. The count goes 1, 2, 3 through IsVorlaneRunning, IsBroadcasting
        // and IsRecording, and IsAutoLiveOn at 3 completes it.
        connection.togglesRead = 0;
        if (call.op == "IsVorlaneRunning") {
            connection.lastRunningCheck = call.at;
            connection.togglesRead = 1;
            connection.togglesReadFrom = call.at;
        } else if ((call.op == "IsBroadcasting" && read == 1) ||
                   (call.op == "IsRecording" && read == 2)) {
            connection.togglesRead = read + 1;
        } else if (call.op == "IsAutoLiveOn" && read == 3) {
            // A toggle press read the states: IsVorlaneRunning, then the three in a row.
            mToggleReads.push_back(connection.togglesReadFrom);
        }
        if (call.op == "SwitchLayer") connection.lastSwitchLayer = call.at;
        // The last twelve calls are kept for the text of a violation.
        connection.recent.push_back(At(call.at) + " " + call.op + " " + call.args.dump());
        if (connection.recent.size() > 12) connection.recent.pop_front();
        if (!Changes(call.op)) continue;
        ++mReport.changingCalls;
        // When the press began to call, as far as can be told: at the last SwitchLayer for a shot,
        // at the last running check for a toggle, at the call itself for Go. Search needs this
        // moment, because the allowed wait ends when a press begins and not when its changing call
        // arrives.
        std::optional<Clock::time_point> start;
        if (call.op == "SetActiveShot") start = connection.lastSwitchLayer;
        if (SwitchesToggle(call.op)) start = connection.lastRunningCheck;
        // An earlier call 30 s or more back belongs to some other work, so the call counts as its
        // own beginning.
        call.pressStart = start && call.at - *start < 30s ? *start : call.at;
        call.instance = mInstance;
        mPendingCalls.push_back(call);
    }
    // The reads stand in order of time, so it is enough to drop from the front.
    while (!mToggleReads.empty() && Clock::now() - mToggleReads.front() > 120s) {
        mToggleReads.pop_front();
    }
}

// Records when each layer and the toggles last changed, and keeps a history of the shot lists so
// that a late call can be checked against what was listed when it was made.
void Judge::State(const VorlaneState& state, Clock::time_point at) {
    bool listed = !mState || mListings.empty() || mListings.back().instance != mInstance;
    for (int layer = 1; layer <= 5; ++layer) {
        const VorlaneState::Layer& now = state.Of(layer);
        if (!mState || mState->Of(layer) != now) mLayerChanged[layer - 1] = at;
        // Only the list of shots makes a new listing; a change of live or preview moves the
        // layer's time and nothing else.
        if (mState && mState->Of(layer).shots != now.shots) listed = true;
    }
    if (!mState || !mState->TogglesEqual(state)) mTogglesChanged = at;
    if (listed) {
        Listing listing;
        // The first look at a Vorlane tells what it listed since it started.
        listing.at =
            mListings.empty() || mListings.back().instance != mInstance ? mInstanceStarted : at;
        listing.instance = mInstance;
        for (int layer = 1; layer <= 5; ++layer) {
            listing.layers[static_cast<std::size_t>(layer - 1)] = state.Of(layer).shots;
        }
        mListings.push_back(std::move(listing));
    }
    while (mListings.size() > 1 && at - mListings[1].at > 120s) mListings.pop_front();
    // Must come last, as the comparisons above need the previous state.
    mState = state;
}

// Takes in what the host has delivered to the plugin and what it stores. Both are kept for keys
// that are not on screen too; KeyShown picks up a delivery when the key returns.
void Judge::Settings(const std::map<std::string, SoakHost::Delivery>& deliveries,
                     const std::map<std::string, nlohmann::json>& stored) {
    mStored = stored;
    for (const auto& [context, delivery] : deliveries) {
        const auto known = mDelivered.find(context);
        // The same deliveries are passed in again and again; an unchanged time means this one is
        // already known and must not restart the key's window.
        if (known != mDelivered.end() && known->second.at == delivery.at) continue;
        mDelivered[context] = delivery;
        const auto watched = mKeys.find(context);
        if (watched == mKeys.end()) continue;
        watched->second.settings = delivery.settings;
        // A delivery may be older than a blanking or showing already noted, so the time is never
        // moved back.
        watched->second.changed = std::max(watched->second.changed, delivery.at);
    }
}

void Judge::Look(Clock::time_point now) {
    // Calls are explained before presses are judged, because that is what marks a press as
    // answered; the other way round, a press with a perfectly good call could be reported.
    JudgeKeys(now);
    ExplainCalls(now, false);
    JudgePresses(now, false);
}

// Treats every pending call as settled and every press as due. Faces are left out, since their
// windows may still be open.
void Judge::Finish(Clock::time_point now) {
    ExplainCalls(now, true);
    JudgePresses(now, true);
}

// Tells whether the deck is right at this moment, with no allowance for delay, so a caller can
// wait for it to settle. Keys without a face on the screen model are passed over, and
// firstDifference is left untouched when all match.
bool Judge::AllTrue(Clock::time_point now, std::string* firstDifference) {
    for (const auto& [context, key] : mKeys) {
        const Screen::Face* shown = mScreen.Of(context);
        if (shown == nullptr) continue;
        const std::string difference = intended::Difference(FaceOf(context, key, now), shown->image,
                                                            shown->title, shown->items);
        if (!difference.empty()) {
            if (firstDifference != nullptr) *firstDifference = context + ": " + difference;
            return false;
        }
    }
    return true;
}

// Compares every face on each look, but complains only when the window since the last relevant
// change has passed and no fault makes the faces uncertain.
void Judge::JudgeKeys(Clock::time_point now) {
    const bool judging = Quiet(now);
    const Clock::duration window = Window();
    for (auto& [context, key] : mKeys) {
        const Screen::Face* shown = mScreen.Of(context);
        if (shown == nullptr) continue;
        const std::string difference = intended::Difference(FaceOf(context, key, now), shown->image,
                                                            shown->title, shown->items);
        const Clock::time_point since = QuietSince(key);
        const bool due = judging && now >= since + window;
        // One check is counted for each quiet stretch of a key, however often it is looked at; a
        // new change gives a new `since` and so a new count.
        if (due && key.checkedAfter != since) {
            key.checkedAfter = since;
            ++mReport.truthChecks;
        }
        // Marked only when a loss is found, so the settings are compared again on each look until
        // then, and a loss is reported once for each stretch.
        if (due && key.lostAfter != since) {
            const std::string lost = LostSetting(context, key);
            if (!lost.empty()) {
                key.lostAfter = since;
                mViolation("settings kept",
                           "the host keeps for " + context + " settings in which " + lost, now);
            }
        }
        if (difference.empty()) {
            if (!key.matching && judging) {
                // When a wrong face comes right, its stale time runs from the last change or the
                // last match, whichever is later. Changed at 10.0 s, last right at 10.4 s and
                // right again at 11.1 s makes 0.7 s.
                const double stale =
                    std::chrono::duration<double>(now - std::max(since, key.lastMatched)).count();
                if (stale > mReport.longestStaleSeconds) {
                    mReport.longestStaleSeconds = stale;
                    mReport.longestStaleWhat = context + " at " + At(now);
                }
            }
            key.matching = true;
            key.lastMatched = now;
            continue;
        }
        key.matching = false;
        // A face that stays wrong is reported once, until something it depends on changes again.
        if (due && key.reportedAfter != since) {
            key.reportedAfter = since;
            char waited[64];
            std::snprintf(waited, sizeof(waited), "%.2f s",
                          std::chrono::duration<double>(now - since).count());
            mViolation("truth",
                       context + " shows " + difference + ", " + waited +
                           " after the last change it depends on (" + At(since) + ")",
                       now);
        }
    }
}

// Collects every shot id that stood at a position at some moment between two times, within one run
// of Vorlane. More than one can come back, because the list may have changed in between and a
// press may have acted on either.
std::set<int> Judge::IdsAt(int layer, int index, Clock::time_point from, Clock::time_point to,
                           int instance) const {
    std::set<int> ids;
    if (layer < 1 || layer > 5 || index < 0) return ids;
    for (std::size_t at = 0; at < mListings.size(); ++at) {
        const Listing& listing = mListings[at];
        // A listing holds until the next one begins, the last one without end. With listings at 10
        // s and 20 s, a span from 12 s to 21 s takes in both, one from 12 s to 15 s only the
        // first.
        const Clock::time_point until =
            at + 1 < mListings.size() ? mListings[at + 1].at : Clock::time_point::max();
        if (listing.instance != instance || listing.at > to || until < from) continue;
        const auto& shots = listing.layers[static_cast<std::size_t>(layer - 1)];
        if (static_cast<std::size_t>(index) < shots.size()) {
            ids.insert(shots[static_cast<std::size_t>(index)].id);
        }
    }
    return ids;
}

// The same by name; layer 0 stands for all layers. Every shot of that name counts, not just the
// first, so duplicates do not lead to a false report.
std::set<int> Judge::IdsNamed(const std::string& name, int layer, Clock::time_point from,
                              Clock::time_point to, int instance) const {
    std::set<int> ids;
    for (std::size_t at = 0; at < mListings.size(); ++at) {
        const Listing& listing = mListings[at];
        const Clock::time_point until =
            at + 1 < mListings.size() ? mListings[at + 1].at : Clock::time_point::max();
        if (listing.instance != instance || listing.at > to || until < from) continue;
        for (int onLayer = 1; onLayer <= 5; ++onLayer) {
            if (layer != 0 && onLayer != layer) continue;
            const auto& shots = listing.layers[static_cast<std::size_t>(onLayer - 1)];
            // Position 0 is the Clear Layer, which a name does not find; callers look that one up
            // by position.
            for (std::size_t index = 1; index < shots.size(); ++index) {
                if (shots[index].name == name) ids.insert(shots[index].id);
            }
        }
    }
    return ids;
}

bool Judge::OnLayer(int shotId, int layer, Clock::time_point from, Clock::time_point to,
                    int instance) const {
    // Positions in a list have no gaps, so the first one without an id ends the layer; the bound
    // of 128 limits the walk in any case.
    for (int index = 0; index < 128; ++index) {
        const std::set<int> ids = IdsAt(layer, index, from, to, instance);
        if (ids.count(shotId) != 0) return true;
        if (ids.empty()) break;
    }
    return false;
}

// Tells whether this press, with its settings as they were, could have made this call. Timing
// against the allowed wait and the number of calls are left to Search. For a multishot press,
// `layer` receives the slot that matched.
bool Judge::Compatible(const Pressed& press, const Call& call, int* layer) const {
    // The span of listings reaches a little beyond press and call, as the plugin may have acted on
    // a list slightly older than the last one noted here.
    const Clock::time_point from = press.at - 300ms;
    const Clock::time_point to = call.at + 50ms;
    const int shotId =
        call.op == "SetActiveShot" && !call.args.empty() && call.args[0].is_number_integer()
            ? call.args[0].get<int>()
            : 0;
    const auto shotOf = [&](int slotLayer, const std::string& name, int index) {
        if (!name.empty()) {
            const int cleared = ClearLayerNumber(name);
            // A Clear Layer name means position 0 of the layer it names, whatever layer the key
            // itself has stored.
            if (cleared != 0) return IdsAt(cleared, 0, from, to, call.instance).count(shotId) != 0;
            return IdsNamed(name, slotLayer, from, to, call.instance).count(shotId) != 0;
        }
        return IdsAt(slotLayer, index, from, to, call.instance).count(shotId) != 0;
    };
    switch (press.kind) {
        case PressKind::Shot: {
            if (call.op != "SetActiveShot") return false;
            const bool byName = Text(press.settings, "mode") == "name";
            // Layer 0 lets a name match on any layer. In name mode with no name set, it reaches
            // IdsAt as a layer out of range, so the press explains no call.
            return shotOf(byName ? 0 : StoredLayer(Number(press.settings, "layer", 1)),
                          byName ? Text(press.settings, "name") : "",
                          StoredIndex(Number(press.settings, "index", 0)));
        }
        case PressKind::MultiShot: {
            if (call.op != "SetActiveShot") return false;
            const bool byName = Text(press.settings, "mode") == "name";
            // The calls of one press go up through the layers, so only slots above the last one
            // matched are open. Once slot 3 has its call, a call for slot 1 needs another press,
            // and no slot is used twice.
            for (int slot = press.lastLayer + 1; slot <= 5; ++slot) {
                const std::string digit = std::to_string(slot);
                const std::string name = byName ? Text(press.settings, "name" + digit) : "";
                const int index = StoredIndex(Number(press.settings, "index" + digit, -1));
                if (byName ? name.empty() : index < 0) continue;
                // A slot's Clear Layer is its own layer's, whatever another layer calls it.
                const bool match =
                    byName && ClearLayerNumber(name) != slot
                        ? IdsNamed(name, slot, from, to, call.instance).count(shotId) != 0
                        : IdsAt(slot, byName ? 0 : index, from, to, call.instance).count(shotId) !=
                              0;
                if (match) {
                    if (layer != nullptr) *layer = slot;
                    return true;
                }
            }
            return false;
        }
        // A tap on the strip has the same effect as the Go key.
        case PressKind::Go:
        case PressKind::Tap:
            return call.op == "Go";
        case PressKind::Push:
            if (call.op != "SetActiveShot") return false;
            // If the strip told which shot was meant, only that one will do. Otherwise any shot
            // the layer listed since 3 s before the press is accepted.
            if (!press.pushedIds.empty()) return press.pushedIds.count(shotId) != 0;
            return OnLayer(shotId, press.layer, from - 3s, to, call.instance);
        case PressKind::Toggle: {
            const Rule rule = RuleOf(press.action, press.settings);
            const bool turnsOn = rule.intent != "off";
            // While a hold is asked for, the press itself explains no stop; the HoldStop entry
            // does that, and only if the hold was completed.
            const bool turnsOff = rule.intent != "on" && !rule.holdToStop;
            if (press.action == kBroadcast) {
                return (call.op == "StartBroadcast" && turnsOn) ||
                       (call.op == "StopBroadcast" && turnsOff);
            }
            if (press.action == kRecord) {
                return (call.op == "StartRecording" && turnsOn) ||
                       (call.op == "StopRecording" && turnsOff);
            }
            if (call.op != "SetAutoLive" || call.args.empty() || !call.args[0].is_boolean()) {
                return false;
            }
            // The argument says which way auto live was switched, and it must not go against the
            // key's intent.
            return call.args[0].get<bool>() ? rule.intent != "off" : rule.intent != "on";
        }
        case PressKind::HoldStop:
            return call.op == (press.action == kBroadcast ? "StopBroadcast" : "StopRecording");
    }
    return false;
}

// Presses that act in their own place in the order, so that earlier ones cannot be merged past
// them. A hold counts only if it was not released more than 100 ms before its due time; one not
// released yet counts as well.
bool Judge::StopsMerges(const Pressed& press) {
    const bool holdStops = press.kind == PressKind::HoldStop &&
                           (!press.released || *press.released >= press.at - 100ms);
    return press.kind == PressKind::Go || press.kind == PressKind::Tap ||
           press.kind == PressKind::Toggle || holdStops;
}

// Calls already settled on the press plus those the present search has given it for trial.
int Judge::CallsOf(const PressKey& key, const Pressed& press,
                   const std::map<PressKey, Uses>& uses) const {
    const auto found = uses.find(key);
    return press.used + (found == uses.end() ? 0 : found->second.calls);
}

// Explains a press without a call of its own: a later one of the same key and meaning took it
// over. Of three presses at 0, 100 and 200 ms with one call matched to the third, the first two
// count as merged.
bool Judge::MergedIntoLater(std::map<PressKey, Pressed>::const_iterator press,
                            const std::map<PressKey, Uses>& uses) const {
    const Pressed& first = press->second;
    // Toggles and holds are left out, as two of them do not come to the same as one.
    const bool merges = first.kind == PressKind::Shot || first.kind == PressKind::MultiShot ||
                        first.kind == PressKind::Go || first.kind == PressKind::Tap ||
                        first.kind == PressKind::Push;
    if (!merges) return false;
    for (auto later = std::next(press); later != mPresses.end(); ++later) {
        const Pressed& next = later->second;
        // It waits the allowed wait at most: a press after that found it gone.
        if (next.at - first.at > kAllowedWait + kSlack) return false;
        // Tested before StopsMerges, so that one Go can merge into the next although a Go
        // elsewhere ends the chain. For pushes the shots must agree too, since the dial may have
        // been turned in between.
        if (next.context == first.context && next.kind == first.kind &&
            next.pushedIds == first.pushedIds) {
            // One more of the same: it merged too, into the same later place.
            if (CallsOf(later->first, next, uses) > 0) return true;
            continue;
        }
        if (StopsMerges(next)) return false;
    }
    return false;
}

// Scores an explanation by the presses it leaves with neither a call nor an excuse; Search prefers
// the lowest score. Without it a call could be given to the wrong one of two equal presses, and
// the other would later be reported.
int Judge::Unexcused(const std::map<PressKey, Uses>& uses, const PressKey& to,
                     Clock::time_point settled) const {
    int unexcused = 0;
    // Starts at the last press matched before, which JudgePresses keeps on record so that it can
    // be found here.
    auto press = mMatchedUpTo ? mPresses.find(*mMatchedUpTo) : mPresses.begin();
    for (; press != mPresses.end() && (press->first <= to || press->first.first < settled);
         ++press) {
        const Pressed& pressed = press->second;
        if (CallsOf(press->first, pressed, uses) > 0 || pressed.answered) continue;
        // A toggle may rightly change nothing, for instance when asked for a state that is already
        // there, so it does not count against the explanation.
        if (pressed.kind == PressKind::Toggle || pressed.kind == PressKind::HoldStop ||
            pressed.exempt) {
            continue;
        }
        const auto alerts = mAlerts.find(pressed.context);
        const bool alerted =
            alerts != mAlerts.end() &&
            std::any_of(alerts->second.begin(), alerts->second.end(),
                        [&](Clock::time_point at) { return at >= pressed.at - kDelivery; });
        if (alerted || MergedIntoLater(press, uses)) continue;
        ++unexcused;
    }
    return unexcused;
}

// Gives each pending call a press, trying the possibilities in depth and taking each step back
// before the next. Calls and presses are both in order of time, so a call may use the press of the
// call before it or a later one, never an earlier one.
void Judge::Search(std::size_t call, std::size_t count, Clock::time_point settled,
                   std::map<PressKey, Uses>& uses, Explanation& current,
                   std::optional<Explanation>& best, long& budget) const {
    if (best && best->unexcused == 0) return;
    // The budget is shared by the whole recursion and bounds its time. When it is spent, `best`
    // stays as found so far, which may be nothing.
    if (--budget < 0) return;
    if (call == count) {
        Explanation found = current;
        const PressKey last = current.presses.empty()
                                  ? (mMatchedUpTo ? *mMatchedUpTo : PressKey{settled, 0})
                                  : current.presses.back();
        found.unexcused = Unexcused(uses, last, settled);
        if (!best || found.unexcused < best->unexcused) best = std::move(found);
        return;
    }
    const Call& made = mPendingCalls[call];
    auto press = !current.presses.empty() ? mPresses.find(current.presses.back())
                 : mMatchedUpTo           ? mPresses.find(*mMatchedUpTo)
                                          : mPresses.begin();
    for (; press != mPresses.end(); ++press) {
        const Pressed& pressed = press->second;
        // Presses are sorted by time, so all that follow came after the call as well.
        if (pressed.at > made.at + kDelivery) break;
        const int calls = CallsOf(press->first, pressed, uses);
        if (calls >= pressed.capacity) continue;
        // A press that could not begin within the allowed wait of its arrival is dropped.
        if (calls == 0 && made.pressStart - pressed.at > kAllowedWait + kSlack) continue;
        if (pressed.kind == PressKind::HoldStop) {
            // Only a hold of the whole hold time stops, and not before it is complete.
            if (pressed.released && *pressed.released < pressed.at - 100ms) continue;
            if (made.at < pressed.at - 100ms) continue;
        }
        // A copy carries the slot reached in this trial, as the recorded press knows only the
        // calls settled earlier.
        Pressed probe = pressed;
        const auto used = uses.find(press->first);
        if (used != uses.end() && used->second.calls > 0) probe.lastLayer = used->second.lastLayer;
        int layer = 0;
        if (!Compatible(probe, made, &layer)) continue;
        // Saved so that the trial can be undone completely. An entry left behind with no calls
        // reads the same as none.
        const Uses before = uses[press->first];
        ++uses[press->first].calls;
        uses[press->first].lastLayer = layer;
        // The two lists grow and shrink together: one press and one slot for each call, with slot
        // 0 where there are no slots.
        current.presses.push_back(press->first);
        current.layers.push_back(layer);
        Search(call + 1, count, settled, uses, current, best, budget);
        current.presses.pop_back();
        current.layers.pop_back();
        uses[press->first] = before;
        if (best && best->unexcused == 0) return;
    }
}

// Tries to explain the first `count` pending calls and changes nothing on record; ExplainCalls
// decides what is kept.
std::optional<Judge::Explanation> Judge::Explain(std::size_t count,
                                                 Clock::time_point settled) const {
    std::map<PressKey, Uses> uses;
    Explanation current;
    std::optional<Explanation> best;
    long budget = kSearchBudget;
    Search(0, count, settled, uses, current, best, budget);
    return best;
}

// Settles which press each call belongs to, once the calls are old enough. A call that no order of
// presses can explain is reported and taken out, and the rest are tried again.
void Judge::ExplainCalls(Clock::time_point now, bool finishing) {
    // Long enough for every press that can bear on a call to have come and been answered:
    // the allowed wait, and a few slow calls.
    constexpr auto kSettled = 4s;
    while (!mPendingCalls.empty()) {
        std::size_t ready = 0;
        // The calls stand in order, so the settled ones form the front of the list.
        while (ready < mPendingCalls.size() &&
               (finishing || now - mPendingCalls[ready].at >= kSettled)) {
            ++ready;
        }
        if (ready == 0) return;
        // Presses older than the settling time can get no call that has not come yet.
        const Clock::time_point settled = finishing ? Clock::time_point::max() : now - kSettled;
        // All pending calls take part, also those not ready: a newer call may show which press an
        // older one must have come from. Only the ready ones are fixed below.
        std::optional<Explanation> best = Explain(mPendingCalls.size(), settled);
        if (!best) {
            // The first call that no press explains, after the longest run that some do.
            std::size_t explained = mPendingCalls.size() - 1;
            while (explained > 0 && !Explain(explained, settled)) --explained;
            // Of five calls, if the first four and the first three cannot be explained but the
            // first two can, the third is the culprit and is reported.
            const Call call = mPendingCalls[explained];
            mPendingCalls.erase(mPendingCalls.begin() + static_cast<std::ptrdiff_t>(explained));
            std::string calls;
            // A restart of Vorlane clears the connections; the list is then empty, and the report
            // goes out without it.
            for (const std::string& made : mConnections[call.connection].recent) {
                calls += (calls.empty() ? "" : "; ") + made;
            }
            char when[96];
            std::snprintf(when, sizeof(when), "%s (its press began calling at %s)",
                          At(call.at).c_str(), At(call.pressStart).c_str());
            mViolation("nothing unasked",
                       call.op + " " + call.args.dump() + " reached Vorlane at " + when +
                           " with no input to explain it; presses: " + PressesAround(call.at) +
                           "; the last calls of its connection: " + calls,
                       call.at);
            continue;
        }
        // Taken before mMatchedUpTo moves on, since the search for merged presses below starts
        // from the old place.
        const auto from = mMatchedUpTo ? mPresses.find(*mMatchedUpTo) : mPresses.begin();
        for (std::size_t index = 0; index < ready; ++index) {
            Pressed& press = mPresses[best->presses[index]];
            const Call& call = mPendingCalls[index];
            // Only the first call of a press measures how fast it was answered.
            if (press.used == 0) {
                mReport.pressMilliseconds.push_back(
                    std::chrono::duration<double, std::milli>(call.at - press.at).count());
            }
            ++press.used;
            press.answered = true;
            // Remembered so that the next search goes on from this slot if calls of the same press
            // are still to come.
            if (best->layers[index] != 0) press.lastLayer = best->layers[index];
            if (mTrace) {
                std::printf("  %s  call %s %s (press began %s) from %s at %s\n",
                            At(call.at).c_str(), call.op.c_str(), call.args.dump().c_str(),
                            At(call.pressStart).c_str(), press.Describe().c_str(),
                            At(press.at).c_str());
            }
            mMatchedUpTo = best->presses[index];
        }
        // Presses that merged into a later one are answered by its call; they came at most
        // the allowed wait before it, so some came before the last press explained before.
        const std::map<PressKey, Uses> none;
        // With no press to start from, the search begins at the present moment.
        const Clock::time_point since =
            from == mPresses.end() ? now : from->second.at - kAllowedWait - kSlack;
        // A count of 0 sorts ahead of the numbered presses of the same time, so none of those is
        // skipped.
        for (auto press = mPresses.lower_bound({since, 0});
             press != mPresses.end() && press->first <= *mMatchedUpTo; ++press) {
            if (!press->second.answered && MergedIntoLater(press, none)) {
                press->second.answered = true;
            }
        }
        mPendingCalls.erase(mPendingCalls.begin(),
                            mPendingCalls.begin() + static_cast<std::ptrdiff_t>(ready));
        // What is not ready stays for a later look, when more presses and calls may be known.
        return;
    }
}

// Lists for a report the presses from 4 s before a moment to 100 ms after it, in order of time.
std::string Judge::PressesAround(Clock::time_point around) const {
    std::string text;
    for (const auto& [key, press] : mPresses) {
        if (press.at < around - 4s || press.at > around + 100ms) continue;
        if (!text.empty()) text += "; ";
        text += press.Describe() + " at " + At(press.at);
    }
    return text.empty() ? "none within 4 s" : text;
}

std::string Judge::Pressed::Describe() const {
    // Shows the calls made against those allowed: a multishot press with one of three calls done
    // reads "(1/3 calls, settings ...)".
    std::string text =
        label + " (" + std::to_string(used) + "/" + std::to_string(capacity) + " calls";
    if (kind == PressKind::Shot || kind == PressKind::MultiShot || kind == PressKind::Toggle) {
        text += ", settings " + settings.dump();
    }
    if (kind == PressKind::Push) {
        text += ", layer " + std::to_string(layer) + ", shots " + nlohmann::json(pushedIds).dump();
    }
    return text + ")";
}

// Each press is judged once, when its time is up: it must have made a call, merged into one that
// did, or led to an alert. Afterwards records that can no longer matter are dropped.
void Judge::JudgePresses(Clock::time_point now, bool finishing) {
    for (auto& [key, press] : mPresses) {
        if (press.judged) continue;
        Clock::time_point deadline = press.at + kAnswerTime;
        // Answers wait while the host does not read or the computer sleeps.
        for (const auto& [from, to] : mHeldUp) {
            // The time spent held up after the press is added to the deadline. For a press at 10
            // s, due at 25 s, a hold-up from 12 s to 20 s moves it to 33 s; one from 5 s to 20 s
            // counts only from the press and moves it to 35 s.
            if (to > press.at && from < deadline) deadline += to - std::max(from, press.at);
        }
        // While the hold-up lasts the deadline keeps moving ahead of `now`, so only Finish can
        // judge such a press.
        if (mFault && mFault->holdsAnswers) deadline = std::max(deadline, now + 1s);
        if (now < deadline && !finishing) continue;
        press.judged = true;
        // A hold that led to no stop is no failure in itself; its entry exists only to explain a
        // stop that does come.
        if (press.kind == PressKind::HoldStop || press.exempt || press.answered) continue;
        // Any alert or title on the same key from the press onwards will do; the small allowance
        // covers clocks read in two programs.
        const auto alerted = [&](const std::map<std::string, std::vector<Clock::time_point>>& by) {
            const auto found = by.find(press.context);
            if (found == by.end()) return false;
            return std::any_of(found->second.begin(), found->second.end(),
                               [&](Clock::time_point at) { return at >= press.at - kDelivery; });
        };
        if (alerted(mAlerts)) continue;
        if (press.kind == PressKind::Toggle) {
            if (alerted(mHoldTitles)) continue;
            const bool read =
                std::any_of(mToggleReads.begin(), mToggleReads.end(), [&](Clock::time_point at) {
                    // A toggle press that found nothing to change leaves only its reads behind.
                    // They count if they began within the allowed wait, on whichever connection
                    // they were seen.
                    return at >= press.at - kDelivery && at <= press.at + kAllowedWait + kSlack;
                });
            if (read) continue;
        }
        mViolation("every press answered",
                   press.label + " at " + At(press.at) +
                       " had neither its effect nor the host's alert; presses: " +
                       PressesAround(press.at + 1s),
                   press.at);
    }
    // What no later call or answer can concern any more.
    for (auto* byContext : {&mAlerts, &mHoldTitles}) {
        for (auto& [context, times] : *byContext) {
            // The two minutes are far longer than the time a press has for its answer.
            times.erase(std::remove_if(times.begin(), times.end(),
                                       [&](Clock::time_point at) { return now - at > 120s; }),
                        times.end());
        }
    }
    while (!mPresses.empty()) {
        const auto& [key, press] = *mPresses.begin();
        // Only the front is removed, so one press that is not judged yet, or is under 60 s old,
        // keeps all later ones too.
        if (!press.judged || now - press.at < 60s) break;
        // The last matched press must stay on record: the searches look it up as their starting
        // point.
        if (mMatchedUpTo && key >= *mMatchedUpTo) break;
        mPresses.erase(mPresses.begin());
    }
}
