// How deep the deck lets JSON from outside nest: brackets are counted as
// JSON counts them, not where they stand inside strings.

#include <gtest/gtest.h>

#include "JsonLimits.h"

namespace {

TEST(JsonLimitsTest, CountsOnlyTheBracketsThatNest) {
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

TEST(JsonLimitsTest, ParsesOnlyWhatIsJsonAndShallowEnough) {
    EXPECT_EQ(ParseWithinDepth(R"({"a": [1]})", 2), nlohmann::json::parse(R"({"a": [1]})"));
    EXPECT_FALSE(ParseWithinDepth(R"({"a": [1]})", 1));
    EXPECT_FALSE(ParseWithinDepth(R"({"a": )", 8));
    EXPECT_FALSE(ParseWithinDepth("", 8));
}

}  // namespace
