// What the deck keeps of those it refuses: its log stays readable however
// many connections are refused, and the programs it starts inherit none of
// its descriptors (its listening socket above all).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

using nlohmann::json;

/// Opens a WebSocket on the plugin's channel and sends one text message that
/// is no registration; returns once the deck has answered the upgrade.
bool SendRefusedRegistration(int port) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return false;
    }
    const std::string upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    // A masked text frame "{}" (a zero mask leaves the payload as it is).
    const std::string frame = std::string("\x81\x82\0\0\0\0{}", 8);
    bool answered = send(descriptor, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) > 0;
    std::string head;
    char buffer[1024];
    while (answered && head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
        if (count <= 0) answered = false;
        if (count > 0) head.append(buffer, static_cast<std::size_t>(count));
    }
    answered = answered && head.find(" 101 ") != std::string::npos &&
               send(descriptor, frame.data(), frame.size(), MSG_NOSIGNAL) > 0;
    close(descriptor);
    return answered;
}

std::size_t LinesWith(const json& lines, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += line.value("text", "").find(text) != std::string::npos;
    }
    return count;
}

TEST(DeckRefusalsTest, AFloodOfRefusalsIsCountedNotLoggedLineByLine) {
    TemporaryFolder folder;
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json");
    {
        DeckPeer page(deck);
        ASSERT_TRUE(page.WaitForLog("The plugin registered"));
    }
    constexpr int kRefusals = 3000;
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (int count = 0; count < kRefusals; ++count) sent += SendRefusedRegistration(deck.Port());
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_EQ(sent, kRefusals);

    DeckPeer page(deck);
    const std::string kind =
        "Refused a connection whose first message was not a valid registration.";
    // The last count comes when its second is over.
    ASSERT_TRUE(page.WaitForLog(kind + " ("));
    const auto hello =
        page.WaitFor([](const json& message) { return message.value("type", "") == "hello"; });
    ASSERT_TRUE(hello);
    const json& lines = (*hello)["log"];
    // One line at the first refusal, then at most one per second.
    EXPECT_GE(LinesWith(lines, kind), 1u);
    EXPECT_LE(LinesWith(lines, kind), static_cast<std::size_t>(seconds) + 3u) << lines.dump(1);
    // What was logged before is still there.
    EXPECT_EQ(LinesWith(lines, "The plugin registered"), 1u);
    std::size_t counted = 0;
    for (const auto& line : lines) {
        std::istringstream text(line.value("text", ""));
        const std::string prefix = kind + " (";
        if (text.str().rfind(prefix, 0) == 0) {
            counted += std::stoul(text.str().substr(prefix.size()));
        } else if (text.str() == kind) {
            ++counted;
        }
    }
    // Every refusal is counted, none lost (the page that watches may see the last count later).
    std::size_t shown = counted;
    for (int attempt = 0; attempt < 50 && shown < kRefusals; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shown = 0;
        for (const auto& message : page.Messages()) {
            if (message.value("type", "") != "log") continue;
            const std::string text = message["line"].value("text", "");
            const std::string prefix = kind + " (";
            if (text.rfind(prefix, 0) == 0) shown += std::stoul(text.substr(prefix.size()));
        }
        shown += counted;
    }
    EXPECT_EQ(shown, static_cast<std::size_t>(kRefusals));
}

/// The inode of the socket listening on 127.0.0.1:port, from /proc/net/tcp.
std::string ListeningInode(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted) {
            return inode;
        }
    }
    return "";
}

TEST(DeckRefusalsTest, TheProgramsTheDeckStartsInheritNoneOfItsDescriptors) {
    TemporaryFolder folder;
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json");
    DeckPeer page(deck);
    const std::optional<int> plugin = page.WaitForConnectedPlugin();
    ASSERT_TRUE(plugin);
    const std::string listening = ListeningInode(deck.Port());
    ASSERT_FALSE(listening.empty());
    std::vector<std::string> inherited;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(*plugin) + "/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == "socket:[" + listening + "]" ||
            target.find(folder.Path()) != std::string::npos) {
            inherited.push_back(entry.path().filename().string() + " -> " + target);
        }
    }
    EXPECT_TRUE(inherited.empty()) << inherited.front();
}

}  // namespace
