// The pure checks behind the deck's port: which Host and Origin headers are
// the deck's own, and how request paths map to files.

#include <gtest/gtest.h>

#include "RequestPolicy.h"
#include "StaticFiles.h"

namespace {

// The same strings go through both checks, so a Host value must fail as an Origin and the other
// way round. The port has to match in full: 80801 and 808 both differ from 8080. Upper and lower
// case are treated alike in the host name, and a trailing slash or a user name spoils an Origin.
TEST(RequestPolicyTest, OwnHostAndOrigin) {
    const struct {
        const char* header;
        bool host;
        bool origin;
    } cases[] = {
        {"127.0.0.1:8080", true, false},
        {"localhost:8080", true, false},
        {"http://127.0.0.1:8080", false, true},
        {"http://localhost:8080", false, true},
        {"http://LocalHost:8080", false, true},
        {"127.0.0.1:80801", false, false},
        {"127.0.0.1:808", false, false},
        {"127.0.0.2:8080", false, false},
        {"[::1]:8080", false, false},
        {"x127.0.0.1:8080", false, false},
        {"localhost.evil.example:8080", false, false},
        {"https://127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8080/", false, false},
        {"http://user@127.0.0.1:8080", false, false},
        {"", false, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.header);
        EXPECT_EQ(IsOwnHost(item.header, 8080), item.host);
        EXPECT_EQ(IsOwnOrigin(item.header, 8080), item.origin);
    }
    EXPECT_TRUE(MayUpgrade("127.0.0.1:8080", "", false, 8080));
    // An Origin of "null" is refused, whereas the line above accepts a request that has none. A
    // good Origin does not make up for a foreign Host.
    EXPECT_FALSE(MayUpgrade("127.0.0.1:8080", "null", true, 8080));
    EXPECT_FALSE(MayUpgrade("evil:8080", "http://127.0.0.1:8080", true, 8080));
}

TEST(RequestPolicyTest, PercentDecoding) {
    // Decoding leaves ".." in the result, so a check for it has to look at the decoded path.
    EXPECT_EQ(PercentDecode("/a%20b/%2E%2e"), "/a b/..");
    EXPECT_EQ(PercentDecode("%41%4a%6b"), "AJk");
    EXPECT_FALSE(PercentDecode("%"));
    EXPECT_FALSE(PercentDecode("%4"));
    EXPECT_FALSE(PercentDecode("%g0"));
    // An encoded zero byte is refused although its digits are valid, since it would cut a path
    // short in C functions.
    EXPECT_FALSE(PercentDecode("a%00b"));
}

}  // namespace
