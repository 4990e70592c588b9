// Where the automation endpoint is (socket path, endpoint file) and how long
// a call may wait.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Endpoint.h"

// The socket setting wins, then the runtime directory, then a directory under /tmp that carries
// the number passed in. An empty setting counts as unset, so it does not yield a path like
// /vorlane/automation.sock.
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
        EXPECT_EQ(automation::ResolveSocketPath(c.automationSocket, c.runtimeDirectory, 1234),
                  c.expected);
    }
}

TEST(Endpoint, CallTimeoutComesFromTheEnvironmentWhenItMakesSense) {
    struct Case {
        const char* text;
        long expected;
    };
    // Accepted are whole numbers from 1 to 86400000, which is 24 × 60 × 60 × 1000 milliseconds, or
    // one day. Anything else falls back to 2000 and is not clamped: 86400001 gives 2000, not one
    // day. The entire text must be the number, so a unit or a leading space spoils it.
    const Case cases[] = {
        {nullptr, 2000},
        {"", 2000},
        {"250", 250},
        {"1", 1},
        {"0", 2000},
        {"-5", 2000},
        {"12ms", 2000},
        {" 250", 2000},
        {"99999999999999999999", 2000},
        {"86400000", 86400000},
        {"86400001", 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation::ParseCallTimeout(c.text).count(), c.expected)
            << (c.text ? c.text : "(null)");
    }
    ASSERT_EQ(::setenv("VORLANE_CALL_TIMEOUT_MS", "321", 1), 0);
    EXPECT_EQ(automation::CallTimeout().count(), 321);
    ::unsetenv("VORLANE_CALL_TIMEOUT_MS");
    // The environment is read again at each call: with the variable gone, the default is back.
    // Removing it also keeps the value from reaching later tests in the same process.
    EXPECT_EQ(automation::CallTimeout().count(), 2000);
}

TEST(Endpoint, TheAddressFollowsTheOrderOfPreferenceOnEachPlatform) {
    using Transport = automation::AutomationAddress::Transport;
    // A named endpoint file wins over the socket path and switches the transport to TCP; the path
    // is then that of the file, not of a socket.
    const automation::AutomationAddress overTcp =
        automation::ResolveLinuxAddress("/run/v/e.json", "/run/v/a.sock");
    EXPECT_EQ(overTcp.transport, Transport::Tcp);
    EXPECT_EQ(overTcp.path, "/run/v/e.json");
    // The cast gives both list elements the type const char*, without which the loop could not
    // deduce one.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        const automation::AutomationAddress overSocket =
            automation::ResolveLinuxAddress(unset, "/run/v/a.sock");
        EXPECT_EQ(overSocket.transport, Transport::UnixSocket);
        EXPECT_EQ(overSocket.path, "/run/v/a.sock");
    }

    struct Case {
        const char* endpointFile;
        const char* localAppData;
        const char* expected;
    };
    // A named file wins, otherwise the file lies in a Vorlane folder below the local data
    // directory. With neither there is no place to look, and the result is an empty path. Both
    // settings are passed as arguments, so the Windows rule can be checked on any platform.
    const Case windows[] = {
        {"D:\\v\\e.json", "C:\\Users\\Ana\\AppData\\Local", "D:\\v\\e.json"},
        {"", "C:\\Users\\Ana\\AppData\\Local",
         "C:\\Users\\Ana\\AppData\\Local\\Vorlane\\automation-endpoint.json"},
        {nullptr, "C:\\Users\\Ana\\AppData\\Local",
         "C:\\Users\\Ana\\AppData\\Local\\Vorlane\\automation-endpoint.json"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : windows) {
        EXPECT_EQ(automation::ResolveWindowsEndpointFile(c.endpointFile, c.localAppData),
                  c.expected);
    }

    EXPECT_EQ(automation::ResolveSimulatorEndpointFile("/srv/e.json", "/run/v/a.sock"),
              "/srv/e.json");
    // Without a named file, the simulator puts it next to its socket. A socket path without a
    // directory, as in the next check, means the current one.
    EXPECT_EQ(automation::ResolveSimulatorEndpointFile(nullptr, "/run/v/a.sock"),
              "/run/v/automation-endpoint.json");
    EXPECT_EQ(automation::ResolveSimulatorEndpointFile("", "a.sock"), "./automation-endpoint.json");
}

TEST(Endpoint, ALinuxClientGoesOverTcpOnlyWhenAnEndpointFileIsNamed) {
    // Both variables are set at first, so the test shows which one wins. Removing only the
    // endpoint variable must then bring the client back to the socket.
    ASSERT_EQ(::setenv("VORLANE_AUTOMATION_SOCKET", "/run/v/a.sock", 1), 0);
    ASSERT_EQ(::setenv("VORLANE_AUTOMATION_ENDPOINT", "/run/v/e.json", 1), 0);
    EXPECT_EQ(automation::DefaultAddress().transport,
              automation::AutomationAddress::Transport::Tcp);
    EXPECT_EQ(automation::DefaultAddress().path, "/run/v/e.json");
    ::unsetenv("VORLANE_AUTOMATION_ENDPOINT");
    EXPECT_EQ(automation::DefaultAddress().transport,
              automation::AutomationAddress::Transport::UnixSocket);
    EXPECT_EQ(automation::DefaultAddress().path, "/run/v/a.sock");
    ::unsetenv("VORLANE_AUTOMATION_SOCKET");
}

TEST(Endpoint, EndpointFilesAreReadStrictly) {
    const std::string token(64, 'a');
    const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        std::string text;
        bool valid;
    };
    // The port must be an integer from 1 to 65535 and the token exactly 64 lowercase hex digits,
    // hence the rows with 63, 65, A and g. The order of the members, further members and a final
    // line feed do not matter. The last row lacks its closing brace.
    const Case cases[] = {
        {"{\"port\": 4711, \"token\": \"" + digits + "\"}", true},
        {"{\"token\":\"" + token + "\",\"port\":65535}\n", true},
        {"{\"port\": 1, \"token\": \"" + token + "\", \"more\": 1}", true},
        {"{\"port\": 0, \"token\": \"" + token + "\"}", false},
        {"{\"port\": 65536, \"token\": \"" + token + "\"}", false},
        {"{\"port\": -80, \"token\": \"" + token + "\"}", false},
        {"{\"port\": 80.5, \"token\": \"" + token + "\"}", false},
        {"{\"port\": \"80\", \"token\": \"" + token + "\"}", false},
        {"{\"token\": \"" + token + "\"}", false},
        {"{\"port\": 80}", false},
        {"{\"port\": 80, \"token\": \"" + std::string(63, 'a') + "\"}", false},
        {"{\"port\": 80, \"token\": \"" + std::string(65, 'a') + "\"}", false},
        {"{\"port\": 80, \"token\": \"" + std::string(64, 'A') + "\"}", false},
        {"{\"port\": 80, \"token\": \"" + std::string(64, 'g') + "\"}", false},
        {"{\"port\": 80, \"token\": 7}", false},
        {"[80, \"" + token + "\"]", false},
        {"", false},
        {"{\"port\": 80, \"token\": \"" + token + "\"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automation::ParseEndpointFile(c.text).has_value(), c.valid) << c.text;
    }
    // What the encoder writes must pass the strict reader and come back unchanged. The token is
    // the 16 hex digits four times over, so each permitted digit occurs.
    const std::optional<automation::EndpointFile> read =
        automation::ParseEndpointFile(automation::EncodeEndpointFile({4711, digits}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->port, 4711);
    EXPECT_EQ(read->token, digits);
}
