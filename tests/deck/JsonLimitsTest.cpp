// How deep the deck lets JSON from outside nest (the bracket count itself is
// tested with the JSON member helpers, where it lives).

#include <gtest/gtest.h>

#include "JsonLimits.h"

namespace {

TEST(JsonLimitsTest, ParsesOnlyWhatIsJsonAndShallowEnough) {
    EXPECT_EQ(ParseWithinDepth(R"({"a": [1]})", 2), nlohmann::json::parse(R"({"a": [1]})"));
    EXPECT_FALSE(ParseWithinDepth(R"({"a": [1]})", 1));
    EXPECT_FALSE(ParseWithinDepth(R"({"a": )", 8));
    EXPECT_FALSE(ParseWithinDepth("", 8));
}

}  // namespace
