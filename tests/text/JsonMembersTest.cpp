/*
 * Checks the JSON helpers `ReadStringMember`, `ReadObjectMember` and `NestsDeeperThan` against
 * tables of cases. The two member readers share one constant sample object, while the nesting
 * check works on raw text. Each loop traces its case, so a failed expectation shows which row it
 * came from.
 */
#include <gtest/gtest.h>

#include "JsonMembers.h"

namespace {

using nlohmann::json;

// One member of each kind the readers must tell apart; the inner braces of "settings" make an
// object, those of "list" an array.
const json kValue = {{"name", "Camera 1"}, {"index", 3},  {"settings", {{"layer", "2"}}},
                     {"list", {1, 2}},     {"empty", ""}, {"nothing", nullptr}};

// A present but empty string counts as found and yields "", not the fallback; keys match by exact
// case, and a value that is no object falls back too.
TEST(JsonMembers, ReadStringMemberFallsBackForAnythingButAStringMember) {
    const std::vector<std::tuple<json, std::string, std::string>> cases = {
        {kValue, "name", "Camera 1"},       {kValue, "empty", ""},
        {kValue, "index", "fallback"},      {kValue, "settings", "fallback"},
        {kValue, "nothing", "fallback"},    {kValue, "missing", "fallback"},
        {kValue, "Name", "fallback"},       {json::array({"name", "x"}), "name", "fallback"},
        {json("name"), "name", "fallback"}, {json(), "name", "fallback"},
    };
    for (const auto& [value, key, expected] : cases) {
        SCOPED_TRACE(value.dump() + " / " + key);
        EXPECT_EQ(ReadStringMember(value, key, "fallback"), expected);
    }
}

TEST(JsonMembers, ReadObjectMemberCopiesOnlyObjectMembers) {
    const std::vector<std::tuple<json, std::string, bool>> cases = {
        {kValue, "settings", true},  {kValue, "list", false},
        {kValue, "name", false},     {kValue, "nothing", false},
        {kValue, "missing", false},  {json::array({kValue}), "settings", false},
        {json(), "settings", false},
    };
    for (const auto& [value, key, found] : cases) {
        SCOPED_TRACE(value.dump() + " / " + key);
        // Starts as a string, so a failed read that still writes to `out`, even null or an empty
        // object, is noticed.
        json out = "untouched";
        EXPECT_EQ(ReadObjectMember(value, key, out), found);
        const json expected = found ? json{{"layer", "2"}} : json("untouched");
        EXPECT_EQ(out, expected);
    }
}

TEST(JsonMembers, NestsDeeperThanCountsOnlyTheBracketsThatNest) {
    // Depth may equal `limit` but not pass it: "[[[]]]" reaches 3 and passes at 3, "[[[[]]]]"
    // reaches 4. In "]]]]][[[" the count stays at 0 through the closers, then reaches 3, over 2; a
    // count that fell to -5 would end at -2 and miss it.
    const struct {
        const char* what;
        std::string text;
        std::size_t limit;
        bool tooDeep;
    } cases[] = {
        {"flat", R"({"a": 1, "b": [1, 2]})", 2, false},
        {"exactly at the limit", "[[[]]]", 3, false},
        {"one beyond", "[[[[]]]]", 3, true},
        {"objects and arrays alike", R"({"a": {"b": [{}]}})", 3, true},
        {"side by side is not deeper", "[[], [], {}, [[]]]", 3, false},
        {"brackets in a string", R"(["[[[[[[", "{{{{{{"])", 1, false},
        {"an escaped quote keeps the string open", R"(["\"[[[[", 1])", 1, false},
        {"an escaped backslash ends before the quote", R"(["\\", [[[]]]])", 3, true},
        {"closers alone never go below zero", "]]]]][[[", 2, true},
        {"a hundred thousand deep", std::string(100000, '[') + std::string(100000, ']'), 64, true},
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.what);
        EXPECT_EQ(NestsDeeperThan(text.text, text.limit), text.tooDeep);
    }
}

}  // namespace
