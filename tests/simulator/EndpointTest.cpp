// Where the automation socket is and how long a call may wait.

#include "Endpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Feeds tables of raw settings to the functions that settle where the socket is and how long a
// call may wait, checking that an explicit socket wins over the runtime directory, that a /tmp
// path with the number passed in comes last, and that empty text counts as absent.
TEST(Endpoint, SocketPathFollowsTheOrderOfPreference) {
    struct Case {
        const char* automationSocket;
        const char* runtimeDirectory;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/v.sock", "/run/user/7", "/srv/v.sock"},
        {"", "/run/user/7", "/run/user/7/vorlane/automation.sock"},
        {nullptr, "/run/user/7", "/run/user/7/vorlane/automation.sock"},
        {nullptr, "", "/tmp/vorlane-1234/automation.sock"},
        {nullptr, nullptr, "/tmp/vorlane-1234/automation.sock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation::ResolveSocketPath(c.automationSocket, c.runtimeDirectory, 1234), c.expected);
    }
}

TEST(Endpoint, CallTimeoutComesFromTheEnvironmentWhenItMakesSense) {
    struct Case {
        const char* text;
        long expected;
    };
    // Only text that is wholly a number from 1 to 86400000 is taken: 86400000 passes, while
    // 86400001 and 12ms fall back to 2000.
    const Case cases[] = {
        {nullptr, 2000}, {"", 2000},     {"250", 250},   {"1", 1},          {"0", 2000},
        {"-5", 2000},    {"12ms", 2000}, {" 250", 2000}, {"99999999999999999999", 2000},
        {"86400000", 86400000}, {"86400001", 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation::ParseCallTimeout(c.text).count(), c.expected) << (c.text ? c.text : "(null)");
    }
    // CallTimeout has to read the variable on each call, since it gives 321 now and 2000 once it
    // is unset.
    ASSERT_EQ(::setenv("VORLANE_CALL_TIMEOUT_MS", "321", 1), 0);
    EXPECT_EQ(automation::CallTimeout().count(), 321);
    ::unsetenv("VORLANE_CALL_TIMEOUT_MS");
    EXPECT_EQ(automation::CallTimeout().count(), 2000);
}
