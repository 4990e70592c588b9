/*
 * Runs two readers of JSON members through tables of value, key and expected result, where a wrong
 * type, a missing key or a value that is no object must give a fallback instead of an exception.
 */
#include <gtest/gtest.h>

#include "JsonMembers.h"

namespace {

using nlohmann::json;

const json kValue = {{"name", "Camera 1"}, {"index", 3},  {"settings", {{"layer", "2"}}},
                     {"list", {1, 2}},     {"empty", ""}, {"nothing", nullptr}};

TEST(JsonMembers, ReadStringMemberFallsBackForAnythingButAStringMember) {
    // An empty string counts as found and does not give the fallback. Keys match by case, and an
    // array that contains "name" has no member of that name.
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
        // Starts as a string, so a refused read can be seen to leave it alone: for "list" the
        // result is false and "untouched" remains.
        json out = "untouched";
        EXPECT_EQ(ReadObjectMember(value, key, out), found);
        const json expected = found ? json{{"layer", "2"}} : json("untouched");
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
