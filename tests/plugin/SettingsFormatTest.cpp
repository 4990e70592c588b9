/*
 * Pins down how settings become numbers and flags: text is parsed into an optional 32-bit number,
 * such a number is narrowed to an eight-bit layer or index, and flags are read from JSON. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include "SettingsFormat.h"

namespace {

TEST(SettingsFormatTest, NumberConversionTable) {
    // White space and one sign may lead, then digits count up to the first other character, so "
    // 3a" gives 3. Without a digit, or outside int32_t, the result is nullopt, not a clamped
    // number.
    const std::pair<std::string, std::optional<int32_t>> cases[] = {
        {"2", 2},
        {"0", 0},
        {"-1", -1},
        {"+7", 7},
        {" 3a", 3},
        {"\t\n\v\f\r 12", 12},
        {"0042", 42},
        {"12 34", 12},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"a3", std::nullopt},
        {"- 3", std::nullopt},
        {"--3", std::nullopt},
        {"\xC2\xA0"
         "3",
         std::nullopt},  // a no-break space is not white space here
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ParseSettingNumber(text), number) << text;
}

TEST(SettingsFormatTest, EightBitFieldsKeepTheLowBits) {
    // Large numbers wrap modulo 256 instead of being refused: 300 - 256 = 44, and 255 becomes -1
    // as a signed index.
    const std::tuple<int32_t, uint8_t, int8_t> cases[] = {
        {2, 2, 2},        {258, 2, 2},      {255, 255, -1}, {-1, 255, -1},
        {128, 128, -128}, {-129, 127, 127}, {300, 44, 44},  {INT32_MIN, 0, 0},
    };
    for (const auto& [value, layer, index] : cases) {
        EXPECT_EQ(StoredLayer(value), layer) << value;
        EXPECT_EQ(StoredIndex(value), index) << value;
    }
}

TEST(SettingsFormatTest, ReadBoolMemberOnlyTakesJsonBooleans) {
    using nlohmann::json;
    EXPECT_TRUE(ReadBoolMember(json{{"isInMultiAction", true}}, "isInMultiAction"));
    EXPECT_FALSE(ReadBoolMember(json{{"isInMultiAction", false}}, "isInMultiAction"));
    // Neither "true" as text nor 1 is converted; a missing key or a non-object also gives false.
    EXPECT_FALSE(ReadBoolMember(json{{"isInMultiAction", "true"}}, "isInMultiAction"));
    EXPECT_FALSE(ReadBoolMember(json{{"isInMultiAction", 1}}, "isInMultiAction"));
    EXPECT_FALSE(ReadBoolMember(json{{"other", true}}, "isInMultiAction"));
    EXPECT_FALSE(ReadBoolMember(json::array({true}), "isInMultiAction"));
    EXPECT_FALSE(ReadBoolMember(json(), "isInMultiAction"));
}

}  // namespace
