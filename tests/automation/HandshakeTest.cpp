// The hello that opens a TCP connection: which first lines are accepted.

#include <gtest/gtest.h>

#include <string>

#include "Handshake.h"

namespace {

// The token is 64 characters long, starts with '0' and ends with 'f'. The tests below rely on that
// when they change one end or cut it to 63.
const std::string kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

}  // namespace

TEST(Handshake, OnlyAHelloWithTheRightTokenIsAccepted) {
    // The two wrong tokens differ from the right one in a single character, at the last and the
    // first place, so a comparison that skips either end would accept one of them.
    std::string wrongLast = kToken;
    wrongLast.back() = '0';
    std::string wrongFirst = kToken;
    wrongFirst.front() = 'f';
    struct Case {
        std::string line;
        std::optional<std::uint64_t> id;
    };
    // Key order and spacing are free, and id 0 is a valid id that must stay distinct from
    // std::nullopt. Everything else about the hello is strict: one string argument in an array, an
    // unsigned id and the exact lower-case operation name.
    const Case cases[] = {
        {automation::EncodeHello(7, kToken), 7},
        {"{ \"args\": [\"" + kToken + "\"], \"op\": \"hello\", \"id\": 0 }", 0},
        {automation::EncodeHello(7, wrongLast), std::nullopt},
        {automation::EncodeHello(7, wrongFirst), std::nullopt},
        {automation::EncodeHello(7, kToken.substr(0, 63)), std::nullopt},
        {automation::EncodeHello(7, kToken + "0"), std::nullopt},
        {automation::EncodeHello(7, ""), std::nullopt},
        {"{\"id\":7,\"op\":\"hello\",\"args\":[\"" + kToken + "\",1]}", std::nullopt},
        {"{\"id\":7,\"op\":\"hello\",\"args\":[]}", std::nullopt},
        {"{\"id\":7,\"op\":\"hello\",\"args\":\"" + kToken + "\"}", std::nullopt},
        {"{\"id\":-7,\"op\":\"hello\",\"args\":[\"" + kToken + "\"]}", std::nullopt},
        {"{\"op\":\"hello\",\"args\":[\"" + kToken + "\"]}", std::nullopt},
        {"{\"id\":7,\"op\":\"Hello\",\"args\":[\"" + kToken + "\"]}", std::nullopt},
        {"{\"id\":7,\"op\":\"IsVorlaneRunning\",\"args\":[]}", std::nullopt},
        {"[\"hello\",\"" + kToken + "\"]", std::nullopt},
        {kToken, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation::AcceptHello(c.line, kToken), c.id) << c.line;
    }
}

TEST(Handshake, TokensMatchOnlyWhenEqualInLengthAndEveryByte) {
    EXPECT_TRUE(automation::TokensMatch(kToken, kToken));
    EXPECT_TRUE(automation::TokensMatch("", ""));
    // First, middle and last index of the 64 characters.
    for (std::size_t position : {std::size_t{0}, std::size_t{31}, std::size_t{63}}) {
        std::string other = kToken;
        // Flipping the lowest bit gives the smallest possible difference: '0' (0x30) at index 0
        // becomes '1' (0x31).
        other[position] ^= 0x01;
        EXPECT_FALSE(automation::TokensMatch(kToken, other)) << position;
    }
    EXPECT_FALSE(automation::TokensMatch(kToken, kToken.substr(0, 63)));
    EXPECT_FALSE(automation::TokensMatch(kToken, kToken + "a"));
    EXPECT_FALSE(automation::TokensMatch(kToken, ""));
    // A shorter secret that is a prefix of the presented text is no match.
    EXPECT_FALSE(automation::TokensMatch("abc", std::string("abc\0", 4)));
}
