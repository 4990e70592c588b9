// The watcher's thread against a recording stand-in for the automation
// connection: what it asks, what it reports, how failures and a quit request
// are handled, and that it stops at once however long its interval.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "VorlaneWatcher.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;

/// Answers each operation from a table (a missing entry throws) and records
/// every call, disconnect and report, with its own lock.
class RecordingVorlane {
public:
    // What one call of the observer was given, kept as a copy so that the test thread can check it
    // later.
    struct Report {
        bool answering;
        json state;
    };

    // An empty `result` makes the operation throw, just as if it had no entry. The table may be
    // changed while the watcher runs; the next call sees the new answer.
    void Answer(const std::string& operation, std::optional<json> result) {
        std::lock_guard lock(mutex);
        answers[operation] = std::move(result);
    }
    // While set, Observe still records each report and then throws.
    void ThrowFromObserver(bool throwing) {
        std::lock_guard lock(mutex);
        observerThrows = throwing;
    }

    // Notes the operation before looking up its answer, so a call that fails shows up in Calls()
    // too.
    json Call(const std::string& operation, const json& arguments) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(arguments, json::array()) << operation;
        calls.push_back(operation);
        auto answer = answers.find(operation);
        // Both kinds of failure end here: an operation nobody gave an answer for, and one whose
        // answer was set to nullopt.
        if (answer == answers.end() || !answer->second) {
            throw std::runtime_error(operation + " failed");
        }
        return *answer->second;
    }
    void Disconnect() {
        std::lock_guard lock(mutex);
        // Goes into the same list as the operations, so a test can check where the disconnect
        // falls between them.
        calls.push_back("disconnect");
    }
    // Stores the report and wakes the waiting test before it may throw. With the throw first, a
    // failing observer would leave no report and WaitForReport would run into its time limit.
    void Observe(bool answering, const json& state) {
        std::lock_guard lock(mutex);
        reports.push_back({answering, state});
        changed.notify_all();
        if (observerThrows) throw std::runtime_error("observer failed");
    }

    /// Waits up to 30 s for the `count`th report.
    std::optional<Report> WaitForReport(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate looks at the number of reports, so one that came before the wait began is
        // not missed. `count` starts at 1: WaitForReport(2) returns reports[1], even when more
        // have arrived since.
        if (!changed.wait_for(lock, seconds(30), [&] { return reports.size() >= count; })) {
            return std::nullopt;
        }
        return reports[count - 1];
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, since the watcher may still be adding to the list.
        return calls;
    }

private:
    // Guards all the members below; the test's thread and the watcher's both use them.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::optional<json>> answers;
    bool observerThrows = false;
    std::vector<std::string> calls;
    std::vector<Report> reports;
};

/// A watcher over `vorlane` that would wait an hour between looks unless asked.
std::unique_ptr<VorlaneWatcher> Watch(RecordingVorlane& vorlane) {
    // The three callbacks hold `vorlane` by reference, so it has to outlive the watcher; the tests
    // declare it first for that reason. The hour is far longer than WaitForReport's 30 s, so a
    // second report in time must come from a request and not from the interval.
    return std::make_unique<VorlaneWatcher>(
        [&vorlane](const std::string& operation, const json& arguments) {
            return vorlane.Call(operation, arguments);
        },
        [&vorlane] { vorlane.Disconnect(); }, std::chrono::hours(1),
        [&vorlane](bool answering, const json& state) { vorlane.Observe(answering, state); });
}

TEST(VorlaneWatcherTest, LooksAtOnceAndAgainWhenAsked) {
    RecordingVorlane vorlane;
    // Answers are set before the watcher is made, because its first look does not wait for
    // anything.
    vorlane.Answer("IsVorlaneRunning", true);
    vorlane.Answer("sim.State", json{{"shots", 3}});
    auto watcher = Watch(vorlane);
    auto first = vorlane.WaitForReport(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->answering);
    EXPECT_EQ(first->state, json({{"shots", 3}}));

    vorlane.Answer("sim.State", json{{"shots", 4}});
    watcher->LookNow();
    auto second = vorlane.WaitForReport(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state, json({{"shots", 4}}));
    // An hour's wait ends as soon as the watcher is let go.
    watcher.reset();
    // Two looks with two calls each. Ending the hour's wait by letting go of the watcher must not
    // cause a third look.
    EXPECT_EQ(vorlane.Calls(), std::vector<std::string>({"IsVorlaneRunning", "sim.State",
                                                         "IsVorlaneRunning", "sim.State"}));
}

TEST(VorlaneWatcherTest, AVorlaneThatDoesNotAnswerIsReportedAsAway) {
    // `running` and `state` are the answers for the two operations, nullopt standing for a failing
    // call. The first three rows have a state ready as well, so their call lists prove that
    // sim.State is not asked for unless IsVorlaneRunning answered true.
    const struct {
        const char* what;
        std::optional<json> running;
        std::optional<json> state;
        bool answering;
        json reported;
        std::vector<std::string> calls;
    } cases[] = {
        {"the call fails: the connection is dropped",
         std::nullopt,
         json::object(),
         false,
         nullptr,
         {"IsVorlaneRunning", "disconnect"}},
        {"it says it is not running", false, json::object(), false, nullptr, {"IsVorlaneRunning"}},
        {"an answer that is no boolean",
         "yes",
         json::object(),
         false,
         nullptr,
         {"IsVorlaneRunning"}},
        {"running, but its state cannot be read",
         true,
         std::nullopt,
         true,
         nullptr,
         {"IsVorlaneRunning", "sim.State"}},
    };
    for (const auto& test : cases) {
        RecordingVorlane vorlane;
        vorlane.Answer("IsVorlaneRunning", test.running);
        vorlane.Answer("sim.State", test.state);
        auto watcher = Watch(vorlane);
        auto report = vorlane.WaitForReport(1);
        // The watcher goes before the checks, so the calls are compared when it can no longer add
        // to them.
        watcher.reset();
        ASSERT_TRUE(report) << test.what;
        EXPECT_EQ(report->answering, test.answering) << test.what;
        EXPECT_EQ(report->state, test.reported) << test.what;
        EXPECT_EQ(vorlane.Calls(), test.calls) << test.what;
    }
}

TEST(VorlaneWatcherTest, AQuitRequestIsSentThenTheConnectionDroppedAndVorlaneLookedAtAgain) {
    RecordingVorlane vorlane;
    vorlane.Answer("IsVorlaneRunning", false);
    auto watcher = Watch(vorlane);
    // Waiting for the first look to be reported fixes the order of the calls; a quit requested
    // earlier could come before that look.
    ASSERT_TRUE(vorlane.WaitForReport(1));
    // sim.Quit fails here (no answer for it): a Vorlane already gone is no error.
    watcher->RequestQuit();
    ASSERT_TRUE(vorlane.WaitForReport(2));
    // A null JSON value is still an answer: Call returns it instead of throwing, so this second
    // quit succeeds.
    vorlane.Answer("sim.Quit", json());
    watcher->RequestQuit();
    ASSERT_TRUE(vorlane.WaitForReport(3));
    watcher.reset();
    // After the first look the same three entries come twice: the failed quit and the successful
    // one are followed by the same disconnect and new look.
    EXPECT_EQ(
        vorlane.Calls(),
        std::vector<std::string>({"IsVorlaneRunning", "sim.Quit", "disconnect", "IsVorlaneRunning",
                                  "sim.Quit", "disconnect", "IsVorlaneRunning"}));
}

TEST(VorlaneWatcherTest, AnObserverThatThrowsDoesNotEndTheWatching) {
    RecordingVorlane vorlane;
    vorlane.Answer("IsVorlaneRunning", true);
    vorlane.Answer("sim.State", json::object());
    vorlane.ThrowFromObserver(true);
    auto watcher = Watch(vorlane);
    ASSERT_TRUE(vorlane.WaitForReport(1));
    watcher->LookNow();
    // The second report is the proof that the thread outlived the first exception. An exception
    // that leaves a thread's function ends the whole process.
    EXPECT_TRUE(vorlane.WaitForReport(2));
}

}  // namespace
