// The simulated Vorlane's call log on its own: what it keeps within its two
// limits, and the reply it hands out in parts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CallLog.h"

using nlohmann::json;

namespace {

// Records entries in a CallLog directly, with no handler or connection around it, and reads them
// back through Take. The log hands its text out in several parts, so the tests join and parse them
// before comparing, which makes the layout of the text irrelevant. Take empties the log, so each
// test records first and takes afterwards. Operations are looked up by name and the result is
// dereferenced unchecked, so pass only names FindOperation can find.
const automation::OperationInfo& Operation(const char* name) {
    return *automation::FindOperation(name);
}

/// The parts as one text, and that text as JSON.
json Joined(const std::vector<std::string>& parts, std::size_t* biggestPart = nullptr) {
    std::string text;
    for (const std::string& part : parts) {
        text += part;
        // Only ever raised, so the caller must start it at zero.
        if (biggestPart != nullptr) *biggestPart = std::max(*biggestPart, part.size());
    }
    // Parsing throws on malformed text, so a comma or bracket lost between two parts fails the
    // test.
    return json::parse(text);
}

// Puts the index in front so that entries of equal size can be told apart: index 3 and size 10
// give "3:" and eight x. A size shorter than the prefix would cut the index off.
std::string Argument(std::size_t index, std::size_t size) {
    std::string text = std::to_string(index) + ":";
    text.resize(size, 'x');
    return text;
}

TEST(CallLog, HandsOutEntriesOldestFirstInTheReplyItIsGiven) {
    CallLog log;
    log.Record(1, Operation("SwitchLayer"), json::array({2}));
    log.Record(2, Operation("GetShotIDByName"), json::array({"Intro \"quoted\""}));
    log.Record(1, Operation("Go"), json::array());
    EXPECT_EQ(Joined(log.Take("{\"id\":7,\"result\":", "}\n")), json::parse(R"({"id": 7, "result": [
        {"conn": 1, "op": "SwitchLayer", "args": [2]},
        {"conn": 2, "op": "GetShotIDByName", "args": ["Intro \"quoted\""]},
        {"conn": 1, "op": "Go", "args": []}]})"));
    EXPECT_EQ(log.Bytes(), 0u);
    // An empty log still yields an array; no text at all would not parse.
    EXPECT_EQ(Joined(log.Take("", "")), json::array());
}

TEST(CallLog, WithArrivalsEveryEntrySaysWhenItsRequestArrived) {
    CallLog log;
    const CallLog::Clock::time_point start{std::chrono::microseconds(5000000123)};
    log.Record(1, Operation("SwitchLayer"), json::array({2}), start);
    // The argument imitates an "at" member, to show that text inside an argument is not mistaken
    // for the entry's own time.
    log.Record(2, Operation("GetShotIDByName"), json::array({"a,\"at\":1"}),
               start + std::chrono::microseconds(250));
    EXPECT_EQ(Joined(log.Take("", "", true)), json::parse(R"([
        {"args": [2], "at": 5000000123, "conn": 1, "op": "SwitchLayer"},
        {"args": ["a,\"at\":1"], "at": 5000000373, "conn": 2, "op": "GetShotIDByName"}])"));
    // Handed out once, with or without the times.
    EXPECT_EQ(Joined(log.Take("", "", false)), json::array());
}

TEST(CallLog, KeepsTheNewestEntriesWithinBothLimits) {
    // By size, ten arguments alone would take 10000 of the 10240 bytes and leave 24 per entry for
    // everything else, so nine are expected to stay.
    const struct {
        const char* what;
        std::size_t entryLimit, byteLimit, argumentBytes, recorded, kept;
    } cases[] = {
        {"by number", 5, 1 << 20, 10, 12, 5},
        {"by size", 1000, 10 * 1024, 1000, 40, 9},
        {"one entry beyond the size stays alone", 1000, 1024, 5000, 3, 1},
    };
    for (const auto& limits : cases) {
        SCOPED_TRACE(limits.what);
        CallLog log(limits.entryLimit, limits.byteLimit);
        for (std::size_t index = 0; index < limits.recorded; ++index) {
            log.Record(1, Operation("GetShotIDByName"),
                       json::array({Argument(index, limits.argumentBytes)}));
            // A single kept entry of 5000 bytes exceeds its limit of 1024, so the bound holds only
            // where several entries stay.
            if (limits.kept > 1) {
                EXPECT_LE(log.Bytes(), limits.byteLimit);
            }
        }
        const json calls = Joined(log.Take("", ""));
        ASSERT_EQ(calls.size(), limits.kept);
        for (std::size_t index = 0; index < calls.size(); ++index) {
            // With 12 recorded and 5 kept, the oldest entry left is number 7.
            EXPECT_EQ(calls[index]["args"][0],
                      Argument(limits.recorded - limits.kept + index, limits.argumentBytes));
        }
    }
}

TEST(CallLog, LargeEntriesAreHandedOutAsTheyAreKeptNotCopiedTogether) {
    CallLog log;
    const std::size_t large = 300 * 1000;
    for (std::size_t index = 0; index < 10; ++index) {
        log.Record(1, Operation("GetShotIDByName"), json::array({Argument(index, large)}));
        log.Record(2, Operation("IsVorlaneRunning"), json::array());
    }
    std::size_t biggestPart = 0;
    // These brackets wrap the log's own array, so the reply has one element that holds all 20
    // entries.
    const std::vector<std::string> parts = log.Take("[", "]");
    const json reply = Joined(parts, &biggestPart);
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_EQ(reply[0].size(), 20u);
    EXPECT_EQ(reply[0][19],
              json({{"conn", 2}, {"op", "IsVorlaneRunning"}, {"args", json::array()}}));
    // No part gathers two large entries.
    EXPECT_LT(biggestPart, 2 * large);
    // Ten large entries, no two of them in one part, need at least ten parts.
    EXPECT_GE(parts.size(), 10u);
}

}  // namespace
