// Who may talk to the deck's port: requests must name the deck itself as
// Host (against DNS rebinding), WebSocket upgrades from a browser must come
// from the deck's own page, and files never leave their folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

class DeckServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TemporaryFolder();
        // A copy of the echo plugin with a link that points out of its folder
        // and one that stays inside.
        std::filesystem::copy(EchoPluginFolder(), *folder / "echo.sdPlugin",
                              std::filesystem::copy_options::recursive);
        WriteFile(*folder / "secret.txt", "outside the plugin folder");
        std::filesystem::create_symlink(*folder / "secret.txt", *folder / "echo.sdPlugin/leak.txt");
        std::filesystem::create_symlink("manifest.json", *folder / "echo.sdPlugin/alias.json");
        deck = new DeckProcess(*folder / "echo.sdPlugin", *folder / "profile.json");
    }
    static void TearDownTestSuite() {
        delete deck;
        delete folder;
    }

    static std::string Get(const std::string& target, const std::string& host) {
        return RawRequest(deck->Port(), "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                            "\r\nConnection: close\r\n\r\n");
    }
    static std::string Own() { return "127.0.0.1:" + std::to_string(deck->Port()); }
    static std::string Upgrade(const std::string& target, const std::string& host,
                               const std::string& origin) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n";
        if (!origin.empty()) request += "Origin: " + origin + "\r\n";
        return RawRequest(deck->Port(), request + "\r\n");
    }

    static TemporaryFolder* folder;
    static DeckProcess* deck;
};

TemporaryFolder* DeckServerTest::folder = nullptr;
DeckProcess* DeckServerTest::deck = nullptr;

TEST_F(DeckServerTest, AnswersOnlyRequestsAddressedToItself) {
    const std::string port = std::to_string(deck->Port());
    const std::string otherPort = std::to_string(deck->Port() == 65535 ? 1 : deck->Port() + 1);
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LOCALHOST:" + port, 200},
        {"evil.example:" + port, 403},
        {"127.0.0.1.evil.example:" + port, 403},
        {"127.0.0.1:" + otherPort, 403},
        {"127.0.0.1", 403},
        {"", 400},  // refused by the HTTP layer itself: HTTP/1.1 requires a Host
    };
    for (const auto& request : cases) {
        SCOPED_TRACE("Host: " + request.host);
        EXPECT_EQ(StatusOf(Get("/", request.host)), request.status);
    }
    std::string response = Get("/", Own());
    EXPECT_NE(response.find("Content-Security-Policy"), std::string::npos);
    EXPECT_NE(response.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_EQ(StatusOf(RawRequest(deck->Port(),
                                  "POST / HTTP/1.1\r\nHost: " + Own() +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")),
              405);
}

TEST_F(DeckServerTest, WebSocketUpgradesFromOtherPagesAreRefused) {
    const std::string port = std::to_string(deck->Port());
    const struct {
        const char* what;
        std::string target, host, origin;
        int status;
    } cases[] = {
        {"the plugin, which sends no Origin", "/", Own(), "", 101},
        {"the deck's own page", "/ui", Own(), "http://127.0.0.1:" + port, 101},
        {"the deck's page by name", "/", "localhost:" + port, "http://localhost:" + port, 101},
        {"another site", "/", Own(), "http://evil.example", 403},
        {"another site on the deck page channel", "/ui", Own(), "http://evil.example", 403},
        {"another port of this machine", "/", Own(), "http://127.0.0.1:1", 403},
        {"an https page with the same host", "/", Own(), "https://127.0.0.1:" + port, 403},
        {"a sandboxed frame or file", "/", Own(), "null", 403},
        {"a rebound name with the right origin", "/", "evil.example:" + port,
         "http://127.0.0.1:" + port, 403},
        {"an unknown channel", "/other", Own(), "", 403},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(StatusOf(Upgrade(request.target, request.host, request.origin)), request.status);
    }
}

TEST_F(DeckServerTest, FilesNeverLeaveTheirFolder) {
    const struct {
        std::string target;
        int status;
    } cases[] = {
        {"/plugin/manifest.json", 200},
        {"/plugin/icon", 200},  // images are named without extension
        {"/plugin/alias.json", 200},
        {"/deck.js", 200},
        {"/plugin/leak.txt", 404},
        {"/../../../../etc/passwd", 404},
        {"/plugin/../../../../etc/passwd", 404},
        {"/plugin/%2e%2e/%2e%2e/%2e%2e/etc/passwd", 404},
        {"/plugin/%2E%2E%2F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", 404},
        {"/plugin/..%2f..%2f..%2f..%2fetc%2fpasswd", 404},
        {"/plugin/%252e%252e/%252e%252e/etc/passwd", 404},
        {"/plugin/..%5c..%5cetc%5cpasswd", 404},
        {"/plugin/manifest.json%00.png", 404},
        {"/plugin/%zz", 404},
        {"/plugin//etc/passwd", 404},
        {"/plugin/", 404},
        {"/plugin/../profile.json", 404},
        {"/%2e%2e/echo.sdPlugin/manifest.json", 404},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.target);
        std::string response = Get(request.target, Own());
        EXPECT_EQ(StatusOf(response), request.status);
        EXPECT_EQ(response.find("root:"), std::string::npos);
        EXPECT_EQ(response.find("outside the plugin folder"), std::string::npos);
    }
}

}  // namespace
