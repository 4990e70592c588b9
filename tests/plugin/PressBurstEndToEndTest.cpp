// The whole vorlane-keys program under a burst of presses: a Vorlane that answers late never
// gets the burst replayed long after it recovers, and a host that stops reading never makes
// the program grow with the presses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kShot = "net.nimbrel.vorlane.shot";

json Show() {
    json layers = json::array();
    for (int layer = 1; layer <= 5; ++layer) {
        layers.push_back(json::array({"A", "B", "C", "D"}));
    }
    return {{"layers", layers}};
}

json KeyDown(const std::string& context) {
    return {{"event", "keyDown"},
            {"action", kShot},
            {"context", context},
            {"device", "D"},
            {"payload", TestHost::ActionPayload()}};
}

json ShotSettings(const std::string& context, int key) {
    return {{"event", "didReceiveSettings"},
            {"action", kShot},
            {"context", context},
            {"device", "D"},
            {"payload", TestHost::ActionPayload({{"layer", std::to_string(key % 5 + 1)},
                                                 {"index", std::to_string(key / 5 + 1)}})}};
}

TEST(PressBurstEndToEndTest, ABurstWhileVorlaneIsLateIsNeverReplayedAfterItRecovers) {
    ImageFolder images;
    Simulator vorlane(Simulator::ForShow(Show()));
    TestHost host;
    PluginProcess::Options options;
    options.workingDirectory = images.Path();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    PluginProcess plugin(host, options);
    for (int key = 0; key < 4; ++key) host.SendText(ShotSettings("k" + std::to_string(key), key));
    host.SendApplicationEvent("applicationDidLaunch");
    // Linked once the first polling cycle has painted the keys from what it read.
    const auto linked = host.WaitForMessage([](const json& m) {
        return m.value("event", "") == "logMessage" &&
               m["payload"].value("message", "") == "Starting polling thread for Vorlane";
    });
    ASSERT_TRUE(linked);
    size_t logAt = 0;
    const std::vector<json> messages = host.Messages();
    while (logAt < messages.size() && messages[logAt] != *linked) ++logAt;
    ASSERT_TRUE(host.WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "setImage" && m.value("context", "") == "k3" &&
                   ImageFolder::NameOf(m["payload"].value("image", "")) == "layer4";
        },
        TestHost::kDefaultTimeout, logAt));
    std::this_thread::sleep_for(200ms);

    // Every call 20 ms late; 2,000 presses of four keys in a burst.
    vorlane.Call("sim.Fault", {"*", "delay", 20});
    vorlane.Call("sim.Calls");
    constexpr int kPresses = 2000;
    for (int press = 0; press < kPresses; ++press) {
        host.SendText(KeyDown("k" + std::to_string(press % 4)));
    }
    std::this_thread::sleep_for(2s);
    vorlane.Call("sim.Fault", {"*", "none", 0});
    int activationsDuring = 0;
    for (const json& call : vorlane.Call("sim.Calls")) {
        activationsDuring += call.value("op", "") == "SetActiveShot";
    }
    const Clock::time_point recovered = Clock::now();
    // Watch the presses that still reach Vorlane after it recovered.
    Clock::time_point lastActivation = recovered;
    int activationsAfter = 0;
    while (Clock::now() - recovered < 4s) {
        std::this_thread::sleep_for(50ms);
        for (const json& call : vorlane.Call("sim.Calls")) {
            if (call.value("op", "") != "SetActiveShot") continue;
            ++activationsAfter;
            lastActivation = Clock::now();
        }
    }
    const auto replayed =
        std::chrono::duration_cast<std::chrono::milliseconds>(lastActivation - recovered);
    std::printf(
        "[ figure ] %d presses of 4 keys while calls were 20 ms late: %d activations "
        "in the 2 s of the burst, %d within 4 s after recovery, the last %lld ms after "
        "it\n",
        kPresses, activationsDuring, activationsAfter, static_cast<long long>(replayed.count()));
    // At most the presses that arrived within the last second, one per key, with room for
    // a loaded machine.
    EXPECT_LT(replayed, 2500ms);
    // Presses of one key that waited together acted once.
    EXPECT_LT(activationsDuring + activationsAfter, kPresses / 10);
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(30s), 0);
}

/// A host that accepts the program's WebSocket, then only writes: it never reads a frame.
class DeafHost {
public:
    DeafHost() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 1) != 0) {
            throw std::runtime_error("cannot listen");
        }
        socklen_t length = sizeof(address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~DeafHost() {
        if (connection >= 0) ::close(connection);
        ::close(listener);
    }

    int Port() const { return port; }

    /// Accepts the program and answers its opening handshake.
    void Accept() {
        connection = ::accept(listener, nullptr, nullptr);
        std::string request;
        char byte = 0;
        while (request.find("\r\n\r\n") == std::string::npos && ::read(connection, &byte, 1) == 1) {
            request += byte;
        }
        const std::string keyHeader = "Sec-WebSocket-Key: ";
        const size_t at = request.find(keyHeader);
        if (at == std::string::npos) throw std::runtime_error("no handshake: " + request);
        const std::string key =
            request.substr(at + keyHeader.size(), request.find("\r\n", at) - at - keyHeader.size());
        unsigned char digest[20];
        const std::string accepted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        websocketpp::sha1::calc(accepted.data(), accepted.size(), digest);
        const std::string reply =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            websocketpp::base64_encode(digest, 20) + "\r\n\r\n";
        Write(reply);
    }

    void Send(const json& message) {
        const std::string text = message.dump();
        std::string frame(1, static_cast<char>(0x81));
        if (text.size() < 126) {
            frame += static_cast<char>(text.size());
        } else {
            frame += static_cast<char>(126);
            frame += static_cast<char>((text.size() >> 8) & 0xFF);
            frame += static_cast<char>(text.size() & 0xFF);
        }
        Write(frame + text);
    }

private:
    void Write(const std::string& bytes) {
        size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t now = ::write(connection, bytes.data() + written, bytes.size() - written);
            if (now <= 0) throw std::runtime_error("write failed");
            written += static_cast<size_t>(now);
        }
    }

    int listener = -1;
    int connection = -1;
    int port = 0;
};

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(PressBurstEndToEndTest, AHostThatStopsReadingNeverMakesTheProgramGrowWithThePresses) {
    Simulator vorlane(Simulator::ForShow(Show()));
    DeafHost host;
    ChildProcess::Options options;
    options.program = build_paths::PluginProgram();
    options.arguments = {"-port",          std::to_string(host.Port()),
                         "-pluginUUID",    "DEAF",
                         "-registerEvent", "registerPlugin",
                         "-info",          "{}"};
    options.workingDirectory = build_paths::PluginFolder();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory would otherwise stay in the sanitizer's quarantine and count as resident.
    options.environment.emplace_back("ASAN_OPTIONS",
                                     "detect_leaks=1:abort_on_error=1:quarantine_size_mb=0");
#endif
    ChildProcess program(options);
    host.Accept();
    constexpr int kKeys = 16;
    for (int key = 0; key < kKeys; ++key) host.Send(ShotSettings("k" + std::to_string(key), key));
    host.Send({{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane"}}}});
    // Linked and painted (the pictures go nowhere: the host does not read).
    std::this_thread::sleep_for(1500ms);
    const long linked = ResidentKilobytes(program.Pid());

    // Every press moves a layer's preview, so each sends real pictures.
    constexpr int kPresses = 50000;
    long peak = linked;
    for (int press = 0; press < kPresses; ++press) {
        host.Send(KeyDown("k" + std::to_string(press % kKeys)));
        if (press % 5000 == 0) peak = std::max(peak, ResidentKilobytes(program.Pid()));
    }
    std::this_thread::sleep_for(2s);
    const long after = ResidentKilobytes(program.Pid());
    peak = std::max(peak, after);
    std::printf(
        "[ figure ] %d presses to a host that does not read: resident %ld kB linked, "
        "%ld kB at most, %ld kB after\n",
        kPresses, linked, peak, after);
    EXPECT_LT(after, 2 * linked);
    EXPECT_FALSE(program.WaitForExit(0ms).has_value()) << "the program still runs";
}

}  // namespace
