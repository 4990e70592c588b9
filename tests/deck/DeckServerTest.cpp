// Who may talk to the deck's port: requests must name the deck itself as
// Host (against DNS rebinding), files that are not the page's own must carry
// the page's token in their address and pages' sockets must prove that they
// hold it (against every other user of the machine; never in a cookie, which
// other ports would receive too), WebSocket upgrades from a browser must come
// from the deck's own page, the plugin's place is kept for the process the
// deck started, files never leave their folder, and no peer can make the deck
// hold more than its limits.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

using nlohmann::json;

std::string UpgradeRequest(const std::string& target, const std::string& host,
                           const std::string& origin, const std::string& cookie) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    return request + "\r\n";
}

/// A TCP connection to the deck's port, or -1. A small receive buffer makes
/// the deck's sending side fill up soon when nobody reads.
int Connect(int port, int receiveBuffer = 0) {
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (receiveBuffer > 0) {
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

/// Reads until the end of the HTTP head; the status code, 0 when none came in time.
int ReadStatus(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wanted{descriptor, POLLIN, 0};
        char character;
        if (left.count() <= 0 || poll(&wanted, 1, static_cast<int>(left.count())) <= 0 ||
            recv(descriptor, &character, 1, 0) != 1) {
            return 0;
        }
        head.push_back(character);
    }
    return StatusOf(head);
}

/// Sends `text` as one masked text frame, as a client must.
bool SendTextFrame(int descriptor, const std::string& text) {
    std::string frame{static_cast<char>(0x81)};
    if (text.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | text.size()));
    } else {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(text.size() >> 8));
        frame.push_back(static_cast<char>(text.size() & 0xFF));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, sizeof mask);
    for (std::size_t index = 0; index < text.size(); ++index) {
        frame.push_back(static_cast<char>(text[index] ^ mask[index % 4]));
    }
    return send(descriptor, frame.data(), frame.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(frame.size());
}

/// Reads exactly `count` bytes; false when the connection ends first.
bool ReadExactly(int descriptor, char* into, std::size_t count) {
    std::size_t read = 0;
    while (read < count) {
        pollfd wanted{descriptor, POLLIN, 0};
        if (poll(&wanted, 1, 20000) <= 0) return false;
        const ssize_t got = recv(descriptor, into + read, count - read, 0);
        if (got <= 0) return false;
        read += static_cast<std::size_t>(got);
    }
    return true;
}

/// The payload of the next frame the deck sends (unmasked), "" when none came.
std::string ReadFramePayload(int descriptor) {
    unsigned char head[2];
    if (!ReadExactly(descriptor, reinterpret_cast<char*>(head), 2)) return "";
    std::uint64_t length = head[1] & 0x7F;
    if (length >= 126) {
        unsigned char extended[8];
        const std::size_t size = length == 126 ? 2 : 8;
        if (!ReadExactly(descriptor, reinterpret_cast<char*>(extended), size)) return "";
        length = 0;
        for (std::size_t index = 0; index < size; ++index) length = length << 8 | extended[index];
    }
    std::string payload(length, '\0');
    if (!ReadExactly(descriptor, payload.data(), payload.size())) return "";
    return payload;
}

/// Proves `token` on a raw connection whose upgrade to "/ui" succeeded, as
/// a deck page does; true once the deck's proof held and the page's was sent.
bool ProveOnRawSocket(int descriptor, int port, const std::string& token) {
    const std::string pageNonce = RandomNonce();
    if (!SendTextFrame(
            descriptor,
            json{{"event", "deckChallenge"}, {"key", "page"}, {"pageNonce", pageNonce}}.dump())) {
        return false;
    }
    const json deckProof = json::parse(ReadFramePayload(descriptor), nullptr, false);
    if (!deckProof.is_object()) return false;
    const std::string deckNonce = deckProof.value("deckNonce", "");
    if (deckProof.value("proof", "") !=
        HandshakeProof(token, "deck", port, "/ui", pageNonce, deckNonce)) {
        return false;
    }
    return SendTextFrame(
        descriptor,
        json{{"event", "pageProof"},
             {"proof", HandshakeProof(token, "page", port, "/ui", pageNonce, deckNonce)}}
            .dump());
}

/// True once the peer has ended the connection: what it sent is read and dropped.
bool WaitForEnd(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wanted{descriptor, POLLIN, 0};
        if (poll(&wanted, 1, 200) <= 0) continue;
        if (recv(descriptor, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

/// A profile with one echo key, context "K1", at the top left.
std::string ProfileWithOneKey() {
    return R"({"keys": [{"column": 0, "row": 0, "action": "net.example.echo.key",
                         "context": "K1"}]})";
}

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

    static std::string Get(const std::string& target, const std::string& host,
                           const std::string& cookie) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
        return RawRequest(deck->Port(), request + "Connection: close\r\n\r\n");
    }
    /// `target` with the page's token (or `token`) in its query, as the page asks.
    static std::string WithToken(const std::string& target, const std::string& token) {
        return target + (target.find('?') == std::string::npos ? "?token=" : "&token=") + token;
    }
    static std::string WithToken(const std::string& target) {
        return WithToken(target, deck->Token());
    }
    static std::string Get(const std::string& target) { return Get(WithToken(target), Own(), ""); }
    static std::string Own() { return "127.0.0.1:" + std::to_string(deck->Port()); }
    static std::string Upgrade(const std::string& target, const std::string& host,
                               const std::string& origin, const std::string& cookie) {
        return RawRequest(deck->Port(), UpgradeRequest(target, host, origin, cookie));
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
        EXPECT_EQ(StatusOf(Get(WithToken("/"), request.host, "")), request.status);
    }
    std::string response = Get("/");
    EXPECT_NE(response.find("Content-Security-Policy"), std::string::npos);
    EXPECT_NE(response.find("X-Content-Type-Options: nosniff"), std::string::npos);
    EXPECT_EQ(
        StatusOf(RawRequest(deck->Port(), "POST " + WithToken("/") + " HTTP/1.1\r\nHost: " + Own() +
                                              "\r\nContent-Length: 0\r\n"
                                              "Connection: close\r\n\r\n")),
        405);
}

TEST_F(DeckServerTest, WhatActsOrShowsStateNeedsTheTokenInItsAddressNeverInACookie) {
    const std::string token = deck->Token();
    ASSERT_EQ(token.size(), 64u);
    const std::string cookie = "vorlane-deck-token-" + std::to_string(deck->Port()) + "=" + token;
    std::string almost = token;
    almost.back() = almost.back() == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string target, cookie;
        int status;
    } cases[] = {
        {"the page, which holds no state", "/", "", 200},
        {"its script", "/deck.js", "", 200},
        {"the script that reads the token", "/token.js", "", 200},
        {"its style", "/deck.css", "", 200},
        {"a picture", "/favicon.svg", "", 200},
        {"a settings page", "/plugin/inspector.html", "", 200},
        {"a plugin picture", "/plugin/icon", "", 200},
        {"a plugin file of another kind", "/plugin/manifest.json", "", 403},
        {"with the token", WithToken("/plugin/manifest.json"), "", 200},
        {"with a wrong token", WithToken("/plugin/manifest.json", almost), "", 403},
        {"with half the token", WithToken("/plugin/manifest.json", token.substr(0, 32)), "", 403},
        {"the token in another name", "/plugin/manifest.json?tokens=" + token, "", 403},
        {"the token in a cookie", "/plugin/manifest.json", cookie, 403},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        const std::string response = Get(request.target, Own(), request.cookie);
        EXPECT_EQ(StatusOf(response), request.status);
        EXPECT_EQ(response.find(token), std::string::npos);
        EXPECT_EQ(response.find("Set-Cookie"), std::string::npos);
        if (request.status == 403) {
            EXPECT_EQ(response.find("<html"), std::string::npos);
        }
    }
    // The token is printed once, in the address's fragment, and nowhere else.
    const std::string output = deck->Process().Stdout();
    EXPECT_NE(output.find("/#token=" + token + "\n"), std::string::npos);
    EXPECT_EQ(output.find(token), output.rfind(token));
}

// An upgrade carries no secret, since it may reach whoever holds the port:
// it is let in or refused by where it comes from; the token is proven after.
TEST_F(DeckServerTest, WebSocketUpgradesFromOtherPagesAreRefused) {
    const std::string port = std::to_string(deck->Port());
    const std::string page = "http://127.0.0.1:" + port;
    const struct {
        const char* what;
        std::string target, host, origin;
        int status;
    } cases[] = {
        {"the plugin, which sends no Origin", "/", Own(), "", 101},
        {"the deck's own page", "/ui", Own(), page, 101},
        {"a settings page", "/", Own(), page, 101},
        {"the deck's page by name", "/ui", "localhost:" + port, "http://localhost:" + port, 101},
        {"a program on the page channel", "/ui", Own(), "", 101},
        {"another site", "/", Own(), "http://evil.example", 403},
        {"another site on the deck page channel", "/ui", Own(), "http://evil.example", 403},
        {"another site with the token", WithToken("/ui"), Own(), "http://evil.example", 403},
        {"another port of this machine", "/", Own(), "http://127.0.0.1:1", 403},
        {"an https page with the same host", "/", Own(), "https://127.0.0.1:" + port, 403},
        {"a sandboxed frame or file", "/", Own(), "null", 403},
        {"a rebound name with the right origin", "/", "evil.example:" + port, page, 403},
        {"an unknown channel", "/other", Own(), "", 403},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        EXPECT_EQ(StatusOf(Upgrade(request.target, request.host, request.origin, "")),
                  request.status);
    }
}

// Peers that cannot show that they hold the page's token, each in the way an
// attacker could try with what it can see or relay: none is let in, none is
// shown anything but the deck's own proof, and none acts on the deck.
TEST_F(DeckServerTest, APeerThatCannotProveItHoldsTheTokenIsShownNothing) {
    DeckPeer watcher(*deck);
    ASSERT_TRUE(watcher.WaitForLog("The plugin registered"));
    // A key to press, whose settings page is "K1"'s kind.
    watcher.Send(
        {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", "net.example.echo.key"}});
    auto placed = watcher.WaitFor([](const json& message) {
        return message.value("type", "") == "key" && message["key"]["column"] == 0 &&
               message["key"]["row"] == 0 && message["key"]["action"] == "net.example.echo.key";
    });
    ASSERT_TRUE(placed);
    const int port = deck->Port();
    const std::string token = deck->Token();
    std::string other = token;
    other.front() = other.front() == 'a' ? 'b' : 'a';
    const json keyDown = {{"type", "keyDown"}, {"column", 0}, {"row", 0}};
    const json inspector = {{"event", "registerPropertyInspector"},
                            {"uuid", (*placed)["key"].value("context", "")}};
    using Reply = std::function<json(const std::string& pageNonce, const json& deckProof)>;
    auto proofWith = [&](const std::string& key, const std::string& role, int atPort,
                         const std::string& path) -> Reply {
        return [=](const std::string& pageNonce, const json& deckProof) {
            return json{{"event", "pageProof"},
                        {"proof", HandshakeProof(key, role, atPort, path, pageNonce,
                                                 deckProof.value("deckNonce", ""))}};
        };
    };
    const struct {
        const char* what;
        std::string path;
        /// The challenge sent first: none, or the usual one when it is empty.
        std::optional<json> challenge;
        /// What is sent after the deck's proof, or first when there is no
        /// challenge; nothing when it is empty.
        Reply reply;
        int closeCode;
    } cases[] = {
        {"a page that asks for a press at once", "/ui", std::nullopt,
         [&](const std::string&, const json&) { return keyDown; }, 1008},
        {"a page with the token in its address that asks for a press", WithToken("/ui"),
         std::nullopt, [&](const std::string&, const json&) { return keyDown; }, 1008},
        {"a challenge with a short nonce", "/ui",
         json{{"event", "deckChallenge"}, {"key", "page"}, {"pageNonce", "abc"}}, Reply(), 1008},
        {"a challenge for a key of no known kind", "/ui",
         json{{"event", "deckChallenge"}, {"key", "other"}, {"pageNonce", RandomNonce()}}, Reply(),
         1008},
        {"a proof made with another token", "/ui", json::object(),
         proofWith(other, "page", port, "/ui"), 4001},
        {"the deck's own proof sent back", "/ui", json::object(),
         [](const std::string&, const json& deckProof) {
             return json{{"event", "pageProof"}, {"proof", deckProof.value("proof", "")}};
         },
         4001},
        {"a proof for a deck on another port (relayed)", "/ui", json::object(),
         proofWith(token, "page", port + 1, "/ui"), 4001},
        {"a proof for the other socket", "/ui", json::object(), proofWith(token, "page", port, "/"),
         4001},
        {"a proof made for another connection's nonces", "/ui", json::object(),
         [&](const std::string& pageNonce, const json&) {
             return json{
                 {"event", "pageProof"},
                 {"proof", HandshakeProof(token, "page", port, "/ui", pageNonce, RandomNonce())}};
         },
         4001},
        {"a press in place of the proof", "/ui", json::object(),
         [&](const std::string&, const json&) { return keyDown; }, 4001},
        {"a settings page that registers without a proof", "/", std::nullopt,
         [&](const std::string&, const json&) { return inspector; }, 1008},
        {"a settings page with a proof made with another token", "/", json::object(),
         proofWith(other, "page", port, "/"), 4001},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.what);
        DeckPeer peer(port, refused.path, std::nullopt, "");
        const std::string pageNonce = RandomNonce();
        json deckProof;
        if (refused.challenge) {
            peer.Send(
                refused.challenge->empty()
                    ? json{{"event", "deckChallenge"}, {"key", "page"}, {"pageNonce", pageNonce}}
                    : *refused.challenge);
        }
        if (refused.reply) {
            if (refused.challenge) {
                auto answered = peer.WaitFor(
                    [](const json& message) { return message.value("event", "") == "deckProof"; });
                ASSERT_TRUE(answered);
                deckProof = *answered;
            }
            peer.Send(refused.reply(pageNonce, deckProof));
        }
        EXPECT_TRUE(peer.WaitForClose());
        EXPECT_EQ(peer.CloseCode(), refused.closeCode);
        for (const json& message : peer.Messages()) {
            EXPECT_EQ(message.value("event", ""), "deckProof") << message.dump();
        }
    }
    EXPECT_TRUE(watcher.WaitForLog("Refused a page whose token is not this deck's"));
    EXPECT_TRUE(
        watcher.WaitForLog("Refused a page whose first message was not a valid challenge."));
    // The watcher's own press comes after every refused one: it alone reaches the plugin.
    watcher.Send(keyDown);
    ASSERT_TRUE(WaitForEchoedEvent(
        watcher, [](const json& event) { return event.value("event", "") == "keyDown"; }));
    const auto events = EchoedEvents(watcher);
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(),
                      [](const json& event) { return event.value("event", "") == "keyDown"; }),
        1);
    // Nor did a settings page open for the key.
    EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const json& event) {
        return event.value("event", "") == "propertyInspectorDidAppear";
    }));
    watcher.Send({{"type", "remove"}, {"column", 0}, {"row", 0}});
}

// A tab that kept the token of a deck started since with another one does
// not take the deck's proof and closes with the code that says so; the deck
// notes it, so the operator sees why the tab stays out.
TEST_F(DeckServerTest, ATabWithAnotherTokenSaysWhyItLeft) {
    DeckPeer watcher(*deck);
    DeckPeer tab(deck->Port(), "/ui", std::nullopt, "");
    tab.Send({{"event", "deckChallenge"}, {"key", "page"}, {"pageNonce", RandomNonce()}});
    ASSERT_TRUE(
        tab.WaitFor([](const json& message) { return message.value("event", "") == "deckProof"; }));
    tab.Close(4001);
    EXPECT_TRUE(tab.WaitForClose());
    EXPECT_TRUE(watcher.WaitForLog("A page holds a token that is not this deck's"));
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
        std::string response = Get(request.target);
        EXPECT_EQ(StatusOf(response), request.status);
        EXPECT_EQ(response.find("root:"), std::string::npos);
        EXPECT_EQ(response.find("outside the plugin folder"), std::string::npos);
    }
}

TEST_F(DeckServerTest, AConnectionThatNeverRegistersIsClosed) {
    DeckPeer page(*deck);
    DeckPeer silent(deck->Port(), "/", "", "");
    EXPECT_TRUE(silent.WaitForClose());
    EXPECT_TRUE(page.WaitForLog("Closed a connection that did not register within 5 s."));
}

TEST_F(DeckServerTest, ConnectionsThatNeverSpeakHoldNoMoreThanAFewDescriptors) {
    const pid_t pid = deck->Process().Pid();
    const std::size_t before = OpenDescriptors(pid);
    std::vector<int> silent;
    for (int connection = 0; connection < 200; ++connection) {
        const int descriptor = Connect(deck->Port());
        ASSERT_GE(descriptor, 0);
        silent.push_back(descriptor);
    }
    // The deck accepts in order: once this request is answered, every
    // connection above has been taken from the kernel's queue.
    EXPECT_EQ(StatusOf(Get("/deck.css")), 200);
    const std::size_t during = OpenDescriptors(pid);
    for (int descriptor : silent) close(descriptor);
    // 64 waiting at most, and a few that come and go (the automation socket).
    EXPECT_LE(during, before + 64 + 8);
}

// The deck plays its part only for the program it started: a squatter that
// read the plugin's identifier on its command line and registers first, as
// the same user or as another one, is refused, and the plugin comes in.
TEST(DeckPluginPlaceTest, OnlyTheProcessTheDeckStartedMayRegisterAsThePlugin) {
    TemporaryFolder folder;
    // The echo plugin, slow to start: the squatter has time to register first.
    std::filesystem::copy(EchoPluginFolder(), folder / "slow.sdPlugin",
                          std::filesystem::copy_options::recursive);
    std::string manifest = ReadFile(folder / "slow.sdPlugin/manifest.json");
    manifest.replace(manifest.find("\"plugin.js\""), 11, "\"plugin.sh\"");
    WriteFile(folder / "slow.sdPlugin/manifest.json", manifest);
    // A shell script is no Windows program: a Linux host runs it natively.
    WriteFile(folder / "slow.sdPlugin/manifest.linux.json", R"({"OS": [{"Platform": "linux"}]})");
    WriteFile(folder / "slow.sdPlugin/plugin.sh",
              "#!/bin/sh\nsleep 4\nexec node plugin.js \"$@\"\n");
    std::filesystem::permissions(folder / "slow.sdPlugin/plugin.sh",
                                 std::filesystem::perms::owner_all);
    const bool root = geteuid() == 0;
    for (const bool otherUser : {false, true}) {
        SCOPED_TRACE(otherUser ? "as user nobody" : "as the same user");
        if (otherUser && !root) {
            GTEST_SKIP() << "playing another user needs root (setpriv)";
        }
        DeckProcess deck(folder / "slow.sdPlugin",
                         folder / (otherUser ? "other.json" : "same.json"));
        DeckPeer page(deck);
        auto hello =
            page.WaitFor([](const json& message) { return message.value("type", "") == "hello"; });
        ASSERT_TRUE(hello);
        const int pluginPid = (*hello)["plugin"].value("pid", 0);
        ASSERT_GT(pluginPid, 0);
        if (otherUser) {
            ChildProcess::Options options;
            options.program = "setpriv";
            options.arguments = {"--reuid=nobody",
                                 "--regid=nogroup",
                                 "--clear-groups",
                                 "node",
                                 build_paths::SourceFolder() + "/tests/deck/fixtures/intruder.js",
                                 std::to_string(deck.Port()),
                                 std::to_string(pluginPid)};
            ChildProcess intruder(options);
            ASSERT_EQ(intruder.WaitForExit(std::chrono::seconds(30)), 0) << intruder.Stderr();
            const json result = json::parse(intruder.Stdout());
            EXPECT_EQ(result["page"], 403);
            EXPECT_EQ(result["pageSocket"], "closed");
            EXPECT_EQ(result["plugin"], "refused");
        } else {
            const std::string command = ReadFile("/proc/" + std::to_string(pluginPid) + "/cmdline");
            const std::string marker = std::string("-pluginUUID") + '\0';
            const std::size_t start = command.find(marker) + marker.size();
            const std::string uuid = command.substr(start, command.find('\0', start) - start);
            DeckPeer squatter(deck.Port(), "/", "", "");
            squatter.Send({{"event", "registerPlugin"}, {"uuid", uuid}});
            EXPECT_TRUE(squatter.WaitForClose());
            for (const auto& message : squatter.Messages()) {
                EXPECT_NE(message.value("event", ""), "deviceDidConnect");
            }
        }
        EXPECT_TRUE(page.WaitForLog(
            "Refused a plugin registration from a process the deck did not start."));
        // The real plugin registers and hears from the deck.
        EXPECT_TRUE(WaitForEchoedEvent(page, [](const json& event) {
            return event.value("event", "") == "deviceDidConnect";
        }));
        EXPECT_EQ(page.WaitForConnectedPlugin(), pluginPid);
    }
}

TEST(DeckLimitsTest, APageThatStopsReadingIsDroppedAndTheDeckDoesNotGrow) {
    TemporaryFolder folder;
    WriteFile(folder / "profile.json", ProfileWithOneKey());
    DeckTuning tuning;
    // Under AddressSanitizer, freed memory is held back for a while; keep
    // that short so the deck's size shows what it really keeps.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    tuning.environment.emplace_back(
        "ASAN_OPTIONS",
        std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=4");
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json", tuning);
    DeckPeer page(deck);
    ASSERT_TRUE(page.WaitForLog("The plugin registered"));
    DeckPeer inspector(deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", "K1"}});

    const int stalled = Connect(deck.Port(), 4096);
    ASSERT_GE(stalled, 0);
    const std::string request =
        UpgradeRequest("/ui", "127.0.0.1:" + std::to_string(deck.Port()), "", "");
    ASSERT_EQ(send(stalled, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ASSERT_EQ(ReadStatus(stalled), 101);
    ASSERT_TRUE(ProveOnRawSocket(stalled, deck.Port(), deck.Token()));
    const long before = ProcessStatus(deck.Process().Pid(), "VmRSS");

    // Titles of half a mebibyte, drawn by the plugin, go to every page:
    // 40 MiB in all, five times what one page may have waiting.
    const std::string title(512 * 1024, 't');
    for (int round = 0; round < 80; ++round) {
        const std::size_t seen = page.Count();
        inspector.Send({{"event", "sendToPlugin"},
                        {"payload",
                         {{"command",
                           {{"event", "setTitle"},
                            {"context", "K1"},
                            {"payload", {{"title", title + std::to_string(round)}}}}}}}});
        ASSERT_TRUE(page.WaitForAfter(seen, [&](const json& message) {
            return message.value("type", "") == "key" &&
                   message["key"]["title"] == title + std::to_string(round);
        }));
    }
    EXPECT_TRUE(page.WaitForLog("Dropped 1 deck page(s) with more than 8 MiB not yet read"));
    EXPECT_TRUE(WaitForEnd(stalled));
    close(stalled);
    const long after = ProcessStatus(deck.Process().Pid(), "VmRSS");
    EXPECT_LT(after - before, 24 * 1024) << "VmRSS " << before << " kB -> " << after << " kB";
    // The page that kept reading is still served.
    page.Send({{"type", "keyDown"}, {"column", 0}, {"row", 0}});
    EXPECT_TRUE(WaitForEchoedEvent(
        page, [](const json& event) { return event.value("event", "") == "keyDown"; }));
}

TEST(DeckLimitsTest, ADeckStartsAgainAtOnceOnThePortItJustLeft) {
    TemporaryFolder folder;
    int port = 0;
    {
        DeckProcess deck(EchoPluginFolder(), folder / "profile.json");
        port = deck.Port();
        DeckPeer page(deck);
        ASSERT_TRUE(page.WaitForLog("The plugin registered"));
        // The deck ends these connections itself, so the kernel keeps their
        // port for a while after the deck has gone.
        for (const char* file : {"/", "/deck.js", "/deck.css"}) {
            EXPECT_EQ(StatusOf(RawRequest(port, "GET " + std::string(file) +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                    std::to_string(port) + "\r\n\r\n")),
                      200);
        }
        EXPECT_EQ(deck.Stop(), 0);
    }
    DeckTuning tuning;
    tuning.extraArguments = {"--port", std::to_string(port)};
    DeckProcess again(EchoPluginFolder(), folder / "profile.json", tuning);
    EXPECT_EQ(again.Port(), port);
    DeckPeer page(again);
    EXPECT_TRUE(page.WaitForLog("The plugin registered"));
}

TEST(DeckLimitsTest, OutOfDescriptorsTheDeckWaitsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtimes need descriptors of their own (a pipe to find
    // out whether memory is readable); with none left they report faults
    // that are not there. The release build runs this test.
    GTEST_SKIP() << "a sanitized deck cannot run out of descriptors and stay sane";
#endif
    TemporaryFolder folder;
    DeckTuning tuning;
    tuning.launcher = {"prlimit", "--nofile=64:64", "--"};
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json", tuning);
    DeckPeer page(deck);
    ASSERT_TRUE(page.WaitForLog("The plugin registered"));
    // Far more pages than the deck has descriptors for; the last ones wait
    // in the kernel's queue.
    const std::string request =
        UpgradeRequest("/ui", "127.0.0.1:" + std::to_string(deck.Port()), "", "");
    std::vector<int> pages;
    for (int count = 0; count < 80; ++count) {
        const int descriptor = Connect(deck.Port());
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(send(descriptor, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        pages.push_back(descriptor);
    }
    EXPECT_TRUE(page.WaitForLog("ERROR: cannot take new connections (Too many open files)"));
    std::vector<int> waiting;
    for (int descriptor : pages) {
        if (ReadStatus(descriptor, std::chrono::milliseconds(200)) != 101) {
            waiting.push_back(descriptor);
        }
    }
    ASSERT_FALSE(waiting.empty());
    ASSERT_LT(waiting.size(), pages.size());
    // Once pages go, the waiting ones are taken in.
    for (int descriptor : pages) {
        if (std::find(waiting.begin(), waiting.end(), descriptor) == waiting.end()) {
            close(descriptor);
        }
    }
    for (int descriptor : waiting) {
        EXPECT_EQ(ReadStatus(descriptor), 101);
        close(descriptor);
    }
    EXPECT_EQ(StatusOf(RawRequest(deck.Port(), "GET /deck.css HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                   std::to_string(deck.Port()) + "\r\n\r\n")),
              200);
}

}  // namespace
