// Decoding of UTF-8 into the binding's UTF-16 strings.

#include <gtest/gtest.h>

#include "Utf16.h"

TEST(Utf16, DecodesValidUtf8) {
    const struct {
        const char* text;
        std::u16string expected;
    } cases[] = {
        {"", u""},
        {"Wide", u"Wide"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(automation::DecodeUtf8(c.text), c.expected) << c.text;
}

TEST(Utf16, RefusesWhatIsNotUtf8) {
    const char* cases[] = {
        "\x80",              // a continuation byte alone
        "\xC0\x80",          // overlong NUL
        "\xC1\xBF",          // overlong
        "\xE0\x9F\xBF",      // overlong three-byte form
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF0\x8F\xBF\xBF",  // overlong four-byte form
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",  // no such lead byte
        "\xFF",
        "\xE2\x82",      // cut short
        "\xE2\x28\xA1",  // a continuation byte missing in the middle
    };
    for (const char* text : cases)
        EXPECT_EQ(automation::DecodeUtf8(text), std::nullopt) << testing::PrintToString(text);
}
