/*
 * Pins down how a command line becomes a port and three texts, by calling ParsePort and
 * ParseCommandLine directly. ParsePort is fed texts alone, while most ParseCommandLine cases go
 * through Parse, which builds an argv as main would receive it and hands back the optional result.
 * A filled result needs all four flags, each followed by its own value; a wrong count, a missing
 * flag, a zero port or an empty text gives an empty one.
 */
#include <gtest/gtest.h>

#include <climits>

#include "CommandLine.h"

namespace {

// The added first element stands where the program name would, so the flags begin at argv[1]. The
// pointers borrow from `arguments`, so it must not change once the loop has run. The closing null
// is left out of the count: four pairs give a count of 9 and ten pointers.
std::optional<CommandLine> Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "vorlane-keys");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

TEST(CommandLine, PortReadsLikeAtoiButSaturates) {
    // Reading stops at the first character that is not a digit, so "12.5" gives 12, and text
    // without leading digits gives 0. The row 4294995492 is 2^32 + 28196 and would pass for port
    // 28196 if cut to 32 bits.
    const std::vector<std::pair<std::string, int>> cases = {
        {"28196", 28196},
        {"  \t\n\v\f\r28196", 28196},
        {"+28196", 28196},
        {"-28196", -28196},
        {"00028196", 28196},
        {"28196abc", 28196},
        {"28196 12", 28196},
        {"12.5", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-5", 0},
        {" - 5", 0},
        {"0x10", 0},
        {"65536", 65536},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        // Would wrap to 0 or to a real port if it overflowed.
        {"4294967296", INT_MAX},
        {"4294995492", INT_MAX},
        {"99999999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999999", INT_MIN},
        {"000000000000000000000000000008", 8},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParsePort(text), expected) << "'" << text << "'";
    }
}

TEST(CommandLine, ReadsTheFourPairsInAnyOrder) {
    const auto result = Parse({"-info", "{}", "-registerEvent", "registerPlugin", "-pluginUUID",
                               "UUID1", "-port", "28196"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->port, 28196);
    EXPECT_EQ(result->pluginUUID, "UUID1");
    EXPECT_EQ(result->registerEvent, "registerPlugin");
    EXPECT_EQ(result->info, "{}");
}

TEST(CommandLine, ValuesAreNeverTakenForFlags) {
    // Read two at a time: -pluginUUID takes "-info", -registerEvent takes "-port", and only then
    // does -port take "7".
    const auto result =
        Parse({"-pluginUUID", "-info", "-registerEvent", "-port", "-port", "7", "-info", "none"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pluginUUID, "-info");
    EXPECT_EQ(result->registerEvent, "-port");
    EXPECT_EQ(result->port, 7);
    EXPECT_EQ(result->info, "none");
}

TEST(CommandLine, ARepeatedFlagLeavesAnotherOneMissing) {
    // Four pairs hold four flags only when none repeats: B would be the
    // identifier, but the registration event is missing.
    EXPECT_FALSE(Parse({"-pluginUUID", "A", "-port", "-70000", "-info", "i", "-pluginUUID", "B"}));
    // Here the port is what the second -pluginUUID pushes out.
    EXPECT_FALSE(
        Parse({"-pluginUUID", "A", "-registerEvent", "r", "-info", "i", "-pluginUUID", "B"}));
}

TEST(CommandLine, PairsWithUnknownFlagsAreSkippedWhole) {
    // "-registerEvent" is the value of the unknown "-Port" pair, never a flag.
    EXPECT_FALSE(
        Parse({"-pluginUUID", "U", "-Port", "-registerEvent", "-port", "1", "-info", "i"}));
    const auto result =
        Parse({"-pluginUUID", "U", "-registerEvent", "r", "-verbose", "-port", "-info", "i"});
    EXPECT_FALSE(result) << "the port sat in the unknown pair";
}

TEST(CommandLine, RejectsWrongCountsZeroPortsAndEmptyTexts) {
    // Apart from the empty row, each list is a complete line with one thing spoiled, so only the
    // rule under test can reject it.
    const std::vector<std::vector<std::string>> rejected = {
        {},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "r", "-info"},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}", "extra"},
        {"-port", "abc", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"},
        {"-port", "0", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"},
        {"-Port", "1", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"},
        {"-port", "1", "-pluginUUID", "", "-registerEvent", "r", "-info", "{}"},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "", "-info", "{}"},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "r", "-info", ""},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "r", "--info", "{}"},
        {"-port", "1", "-pluginUUID", "U", "-registerEvent", "r", "-info ", "{}"},
    };
    for (const auto& arguments : rejected) {
        std::string joined;
        for (const auto& argument : arguments) joined += "'" + argument + "' ";
        EXPECT_FALSE(Parse(arguments)) << joined;
    }
    EXPECT_FALSE(ParseCommandLine(0, nullptr));
}

}  // namespace
