// Measures, through the real vorlane-keys program and the real simulator, as a host sees it
// (every frame is stamped when the host's server receives it):
//  - the time from sending a "keyDown" frame to receiving the last "setImage" frame it
//    causes (16 shot keys spread over all five layers, a 5x20-shot catalogue polled once a
//    second), p50 and p99, twice: cold, with 20 ms of quiet before every sample, as between
//    an operator's presses, and back to back;
//  - beside it, interleaved with the presses in the same run and measured the same way,
//    the floor: the least the same work can cost. A lean client of the host, in a process
//    of its own as the plugin is (this program again, with --floor-client), does on its
//    one event thread what a press must do: it reads the key-down frame, makes the three
//    automation round trips a press makes, and writes the two picture frames a press
//    sends; the host times it from the key-down it sends to the last picture it receives,
//    as it times a press. Each part is printed too: the key-down frame echoed (in and
//    out), the three calls as the client made them, the two pictures' transport;
//  - the frames and the plugin's CPU time per idle polling cycle, and its resident memory;
//  - Vorlane's load while nobody presses anything, for small and large shows, with keys on
//    screen and without (PollingFigures.cpp); --polling alone prints only these.
// Prints the figures; asserts nothing.
//
// With --plugin-folder PATH it runs the vorlane-keys of another build's plugin folder (to
// compare with an older build on the same machine at the same time).
//
// With --windows it measures vorlane-keys.exe from the plugin folder instead, under wine64
// (the windows preset must have been built), reaching the simulator over TCP with the
// endpoint file's token as on Windows; the floor's automation calls go over the same TCP
// endpoint, natively. Wine's own cost is then part of the program's figures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>
#include <websocketpp/server.hpp>

#include "BuildPaths.h"
#include "ButtonImageSet.h"
#include "ChildProcess.h"
#include "Endpoint.h"
#include "Handshake.h"
#include "PollingFigures.h"
#include "Simulator.h"
#include "Wine.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kShotKeys = 16;
constexpr int kPresses = 1200;
constexpr int kShotsPerLayer = 20;

/// The value of a top-level string member in compact JSON as the plugin writes it (no
/// blanks, keys not repeated inside nested objects for the members asked for here).
std::string StringMember(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t start = text.find(key);
    if (start == std::string::npos) return {};
    const size_t end = text.find('"', start + key.size());
    return text.substr(start + key.size(), end - start - key.size());
}

/// A lean stand-in for the host: keeps, per frame, only its arrival time, event, context
/// and whether its image is the one picture the benchmark watches for (real key pictures
/// are kilobytes each).
class BenchHost {
public:
    using Server = websocketpp::server<websocketpp::config::asio>;
    struct Frame {
        /// 0 for the first connection (the plugin), 1 for the second (the floor client).
        int connection = 0;
        Clock::time_point received;
        std::string event;
        std::string context;
        /// The layer (1..5) whose in-preview picture the frame carries, or 0.
        int previewLayer = 0;
    };

    /// `previewImages`: the five layers' in-preview pictures, as they appear on the wire.
    explicit BenchHost(std::vector<std::string> previewImages)
        : previewImages(std::move(previewImages)) {
        server.clear_access_channels(websocketpp::log::alevel::all);
        server.clear_error_channels(websocketpp::log::elevel::all);
        server.init_asio();
        server.set_reuse_addr(true);
        server.set_tcp_post_init_handler([this](websocketpp::connection_hdl handle) {
            asio::error_code ignored;
            server.get_con_from_hdl(handle)->get_socket().set_option(asio::ip::tcp::no_delay(true),
                                                                     ignored);
        });
        server.set_open_handler([this](websocketpp::connection_hdl handle) {
            std::lock_guard<std::mutex> lock(mutex);
            connections.push_back(handle);
            changed.notify_all();
        });
        server.set_message_handler([this](websocketpp::connection_hdl handle,
                                          Server::message_ptr message) {
            Frame frame;
            frame.received = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                frame.connection = connections.size() > 1 && !handle.owner_before(connections[1]) &&
                                           !connections[1].owner_before(handle)
                                       ? 1
                                       : 0;
            }
            // Picked out of the text without a full JSON parse: a parse of sixteen pictures
            // per press would delay the arrival stamps of the frames queued behind it.
            const std::string& text = message->get_payload();
            if (text.rfind("calls", 0) == 0) {
                // The floor client's own timing of its calls, sent when asked.
                std::vector<double> calls;
                std::istringstream list(text.substr(5));
                for (double took = 0; list >> took;) calls.push_back(took);
                std::lock_guard<std::mutex> lock(mutex);
                floorCallMs = std::move(calls);
                changed.notify_all();
                return;
            }
            frame.event = StringMember(text, "event");
            frame.context = StringMember(text, "context");
            if (frame.event == "setImage") {
                const std::string key = "\"image\":\"";
                const size_t image = text.find(key);
                for (size_t layer = 0; image != std::string::npos && layer < 5; ++layer) {
                    const std::string& picture = this->previewImages[layer];
                    if (text.compare(image + key.size(), picture.size(), picture) == 0 &&
                        text[image + key.size() + picture.size()] == '"') {
                        frame.previewLayer = static_cast<int>(layer) + 1;
                    }
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(std::move(frame));
            changed.notify_all();
        });
        server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        server.start_accept();
        asio::error_code error;
        port = server.get_local_endpoint(error).port();
        loop = std::thread([this] { server.run(); });
    }

    ~BenchHost() {
        server.stop_listening();
        {
            std::lock_guard<std::mutex> lock(mutex);
            asio::error_code ignored;
            for (const auto& connection : connections) {
                if (!connection.expired()) {
                    server.close(connection, websocketpp::close::status::going_away, "", ignored);
                }
            }
        }
        server.stop();
        loop.join();
    }

    int Port() const { return port; }

    void Send(const json& message, int connection = 0) { SendRaw(message.dump(), connection); }

    void SendRaw(const std::string& text, int connection) {
        std::lock_guard<std::mutex> lock(mutex);
        asio::error_code ignored;
        server.send(connections.at(static_cast<size_t>(connection)), text,
                    websocketpp::frame::opcode::text, ignored);
    }

    /// Waits until `predicate(frames)` holds; throws after 20 s.
    template <typename Predicate>
    void WaitFor(Predicate predicate, const char* what) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return predicate(frames); })) {
            throw std::runtime_error(std::string("timed out waiting for ") + what + " after " +
                                     std::to_string(frames.size()) + " frames");
        }
    }

    void WaitForConnections(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return connections.size() >= count; })) {
            throw std::runtime_error("timed out waiting for a connection");
        }
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    /// How long the three calls took in each floor sample so far, in milliseconds, as the
    /// floor client timed them.
    std::vector<double> FloorCallTimes() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            floorCallMs.reset();
        }
        SendRaw("report", 1);
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return floorCallMs.has_value(); })) {
            throw std::runtime_error("timed out waiting for the floor's call times");
        }
        return *floorCallMs;
    }

private:
    std::vector<std::string> previewImages;
    std::optional<std::vector<double>> floorCallMs;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    /// In the order they opened: the plugin first, then the floor client.
    std::vector<websocketpp::connection_hdl> connections;
    int port = 0;
    Server server;
    std::thread loop;
};

/// A raw client of the automation endpoint: the automation part of the floor.
class RawAutomation;

/// The floor's stand-in for the plugin, in a process of its own as the plugin is, on one
/// thread: echoes every text frame back, except "burst", which it answers with `burst` (the
/// picture frames of one press, serialised beforehand), and a key-down, which it answers
/// with the three calls of a press and then `burst`, as a press would if nothing else ran;
/// "report" it answers with "calls" and how long the three calls took in each key-down so
/// far, in milliseconds.
class FloorClient {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

    FloorClient(int port, std::vector<std::string> burstFrames, RawAutomation& automation,
                std::vector<std::string> requests)
        : burst(std::move(burstFrames)), automation(automation), requests(std::move(requests)) {
        client.clear_access_channels(websocketpp::log::alevel::all);
        client.clear_error_channels(websocketpp::log::elevel::all);
        client.init_asio();
        // Small frames must not wait for Nagle's algorithm on either side.
        client.set_tcp_post_init_handler([this](websocketpp::connection_hdl handle) {
            asio::error_code ignored;
            client.get_con_from_hdl(handle)->get_socket().set_option(asio::ip::tcp::no_delay(true),
                                                                     ignored);
        });
        client.set_message_handler(
            [this](websocketpp::connection_hdl handle, Client::message_ptr message) {
                OnMessage(handle, message);
            });
        asio::error_code error;
        Client::connection_ptr connection =
            client.get_connection("ws://127.0.0.1:" + std::to_string(port), error);
        client.connect(connection);
    }

    /// Serves until the host closes the connection.
    void Run() { client.run(); }

private:
    void OnMessage(websocketpp::connection_hdl handle, Client::message_ptr message);

    std::vector<std::string> burst;
    RawAutomation& automation;
    std::vector<std::string> requests;
    std::vector<double> callMs;
    Client client;
};

class RawAutomation {
public:
    /// On the Unix socket at `path`.
    explicit RawAutomation(const std::string& path) {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot connect to " + path);
        }
    }
    /// Over TCP, to the endpoint `endpointFile` describes, after the hello.
    explicit RawAutomation(const automation::EndpointFile& endpoint) {
        descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        const int noDelay = 1;
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(endpoint.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot connect to port " + std::to_string(endpoint.port));
        }
        std::string hello = automation::EncodeHello(0, endpoint.token);
        hello.pop_back();
        RoundTrip(hello);
    }
    ~RawAutomation() { ::close(descriptor); }

    void RoundTrip(const std::string& request) {
        const std::string line = request + "\n";
        if (::write(descriptor, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("write failed");
        }
        // One read for the whole reply line as a rule, as the binding reads: byte by byte, a
        // call would cost a system call per byte, which no client pays.
        char reply[4096];
        for (;;) {
            const ssize_t got = ::read(descriptor, reply, sizeof(reply));
            if (got <= 0 || std::memchr(reply, '\n', static_cast<size_t>(got)) != nullptr) break;
        }
    }

private:
    int descriptor = -1;
};

void FloorClient::OnMessage(websocketpp::connection_hdl handle, Client::message_ptr message) {
    asio::error_code ignored;
    const std::string& text = message->get_payload();
    if (text == "report") {
        std::string list = "calls";
        for (const double took : callMs) list += " " + std::to_string(took);
        client.send(handle, list, websocketpp::frame::opcode::text, ignored);
        return;
    }
    if (text == "burst" || StringMember(text, "context") == "floor") {
        if (text != "burst") {
            const Clock::time_point start = Clock::now();
            for (const std::string& request : requests) automation.RoundTrip(request);
            callMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        for (const std::string& frame : burst) {
            client.send(handle, frame, websocketpp::frame::opcode::text, ignored);
        }
        return;
    }
    client.send(handle, text, message->get_opcode(), ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1,
                               static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[at];
}

std::string Context(int key) {
    char text[16];
    std::snprintf(text, sizeof(text), "key%02d", key);
    return text;
}

/// p50 and p99 of one series of samples, in milliseconds.
struct Figures {
    double p50 = 0;
    double p99 = 0;
};

Figures Summarise(const std::vector<double>& samples) {
    return {Percentile(samples, 0.50), Percentile(samples, 0.99)};
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

/// The pictures of a shot in preview on each layer, from the plugin folder `folder`, as they
/// appear on the wire.
std::vector<std::string> PreviewImages(const std::string& folder) {
    std::vector<std::string> previewImages;
    for (int layer = 1; layer <= 5; ++layer) {
        const std::string picture =
            ReadFile(folder + "/Images/layer" + std::to_string(layer) + "Preview@2x.png");
        if (picture.empty()) throw std::runtime_error("no key pictures in " + folder);
        previewImages.push_back("data:image/png;base64," + Base64Encode(picture));
    }
    return previewImages;
}

/// A press sends two pictures: the pressed key in preview, the key it took it from.
std::vector<std::string> PressPictures(const std::vector<std::string>& previewImages) {
    std::vector<std::string> burst;
    for (int key = 0; key < 2; ++key) {
        burst.push_back(json{{"event", "setImage"},
                             {"context", Context(key)},
                             {"payload", {{"image", previewImages[0]}, {"target", 0}}}}
                            .dump());
    }
    return burst;
}

/// The three round trips of a press, as the floor makes them (a read in place of the
/// activation, so that the floor leaves the show as it is).
const std::vector<std::string> kFloorRequests = {
    R"({"id":1,"op":"SwitchLayer","args":[1]})",
    R"({"id":2,"op":"GetShotIDByIndex","args":[2]})",
    R"({"id":3,"op":"IsShotIDLive","args":[2]})",
};

/// bench_plugin --floor-client PORT FOLDER unix SOCKET | tcp ENDPOINT-FILE: the floor's
/// client, in a process of its own as a plugin is, until the host closes the connection.
int FloorClientMain(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4 || (arguments[2] != "unix" && arguments[2] != "tcp")) {
        std::fprintf(stderr, "bench_plugin --floor-client: PORT FOLDER unix|tcp PATH\n");
        return 2;
    }
    std::unique_ptr<RawAutomation> automation;
    if (arguments[2] == "tcp") {
        const std::optional<automation::EndpointFile> endpoint =
            automation::ParseEndpointFile(automation::ReadEndpointText(arguments[3]).value_or(""));
        if (!endpoint) throw std::runtime_error("no endpoint file at " + arguments[3]);
        automation = std::make_unique<RawAutomation>(*endpoint);
    } else {
        automation = std::make_unique<RawAutomation>(arguments[3]);
    }
    FloorClient floorClient(std::stoi(arguments[0]), PressPictures(PreviewImages(arguments[1])),
                            *automation, kFloorRequests);
    floorClient.Run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor-client") {
        return FloorClientMain(std::vector<std::string>(argv + 2, argv + argc));
    }
    bool underWine = false;
    bool pollingAlone = false;
    std::string otherFolder;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--windows") {
            underWine = true;
        } else if (argument == "--polling") {
            pollingAlone = true;
        } else if (argument == "--plugin-folder" && at + 1 < argc) {
            otherFolder = argv[++at];
        } else {
            std::fprintf(stderr,
                         "usage: bench_plugin [--polling] [--windows] [--plugin-folder PATH]\n");
            return 2;
        }
    }
    if (underWine && !otherFolder.empty() && !pollingAlone) {
        std::fprintf(stderr,
                     "bench_plugin: --windows and --plugin-folder go together only with "
                     "--polling\n");
        return 2;
    }
    if (underWine && !wine::WhyNotRunnable().empty()) {
        std::fprintf(stderr, "bench_plugin: %s\n", wine::WhyNotRunnable().c_str());
        return 1;
    }
    const std::string folder = !otherFolder.empty() ? otherFolder
                               : underWine          ? build_paths::WindowsPluginFolder()
                                                    : build_paths::PluginFolder();
    if (pollingAlone) {
        PrintPollingFigures({folder, underWine});
        return 0;
    }
    // Five layers of 20 shots each: "Clear Layer" and 19 more.
    json layers = json::array();
    for (int layer = 1; layer <= 5; ++layer) {
        json names = json::array();
        for (int shot = 1; shot < kShotsPerLayer; ++shot) {
            names.push_back("L" + std::to_string(layer) + " shot " + std::to_string(shot));
        }
        layers.push_back(names);
    }
    Simulator::Options simulatorOptions;
    simulatorOptions.show = json{{"layers", layers}};
    simulatorOptions.tcp = underWine;
    Simulator vorlane(simulatorOptions);

    // The pictures of a shot in preview on each layer, from the plugin folder that runs.
    const std::vector<std::string> previewImages = PreviewImages(folder);
    BenchHost host(previewImages);

    const std::vector<std::string> arguments = {"-port",          std::to_string(host.Port()),
                                                "-pluginUUID",    "BENCH",
                                                "-registerEvent", "registerPlugin",
                                                "-info",          "{}"};
    ChildProcess::Options programOptions;
    if (underWine) {
        programOptions = wine::Program(build_paths::WindowsPluginProgram(), arguments);
        programOptions.environment.emplace_back("VORLANE_AUTOMATION_ENDPOINT",
                                                wine::WindowsPath(vorlane.EndpointFile()));
    } else {
        programOptions.program = folder + "/vorlane-keys";
        programOptions.arguments = arguments;
        programOptions.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    }
    programOptions.workingDirectory = folder;
    ChildProcess program(programOptions);
    host.WaitFor([](const std::vector<BenchHost::Frame>& frames) { return !frames.empty(); },
                 "the registration");
    const long residentAtStart = program.ResidentKilobytes();

    // 16 shot keys over all five layers: key k on layer k % 5 + 1, position k / 5 + 1.
    for (int key = 0; key < kShotKeys; ++key) {
        host.Send({{"event", "didReceiveSettings"},
                   {"action", "net.nimbrel.vorlane.shot"},
                   {"context", Context(key)},
                   {"device", "BENCH"},
                   {"payload",
                    {{"settings",
                      {{"mode", ""},
                       {"layer", std::to_string(key % 5 + 1)},
                       {"index", std::to_string(key / 5 + 1)}}}}}});
    }
    // The settings of the last key are shown (with one or two pictures, as the build does).
    host.WaitFor(
        [](const std::vector<BenchHost::Frame>& frames) {
            int lastKeyImages = 0;
            for (const auto& frame : frames) {
                lastKeyImages +=
                    frame.event == "setImage" && frame.context == Context(kShotKeys - 1);
            }
            return lastKeyImages >= 1;
        },
        "the settings");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Linked once the polling thread has repainted the last key: only a change is sent.
    const size_t launched = host.Count();
    host.Send({{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane"}}}});
    host.WaitFor(
        [&](const std::vector<BenchHost::Frame>& frames) {
            for (size_t at = launched; at < frames.size(); ++at) {
                if (frames[at].event == "setImage" && frames[at].context == Context(kShotKeys - 1))
                    return true;
            }
            return false;
        },
        "the first polling cycle");
    const long residentLinked = program.ResidentKilobytes();

    const std::vector<std::string> burst = PressPictures(previewImages);
    ChildProcess::Options floorOptions;
    floorOptions.program = std::filesystem::read_symlink("/proc/self/exe").string();
    floorOptions.arguments = {"--floor-client", std::to_string(host.Port()), folder};
    if (underWine) {
        floorOptions.arguments.insert(floorOptions.arguments.end(),
                                      {"tcp", vorlane.EndpointFile()});
    } else {
        floorOptions.arguments.insert(floorOptions.arguments.end(), {"unix", vorlane.SocketPath()});
    }
    ChildProcess floorClient(floorOptions);
    host.WaitForConnections(2);

    const auto keyDown = [](const std::string& context) {
        return json{{"event", "keyDown"},
                    {"action", "net.nimbrel.vorlane.shot"},
                    {"context", context},
                    {"device", "BENCH"},
                    {"payload",
                     {{"coordinates", {{"column", 0}, {"row", 0}}},
                      {"isInMultiAction", false},
                      {"settings", json::object()},
                      {"state", 0}}}};
    };

    // Sends `text` to the floor client and times it until its `frames`-th answer frame.
    const auto floorClientSample = [&](const std::string& text, int answers, const char* what) {
        const size_t from = host.Count();
        const Clock::time_point start = Clock::now();
        host.SendRaw(text, 1);
        Clock::time_point last;
        host.WaitFor(
            [&](const std::vector<BenchHost::Frame>& frames) {
                int received = 0;
                for (size_t at = from; at < frames.size(); ++at) {
                    if (frames[at].connection == 1 && ++received == answers) {
                        last = frames[at].received;
                        return true;
                    }
                }
                return false;
            },
            what);
        return Milliseconds(last - start);
    };
    // The floor: a key-down in, three calls, a press's two pictures out, on one thread.
    const auto floorSample = [&] {
        return floorClientSample(keyDown("floor").dump(), static_cast<int>(burst.size()),
                                 "the floor's pictures");
    };
    // Its parts: the key-down frame in and out; the pictures' transport alone.
    const auto echoSample = [&] {
        return floorClientSample(keyDown("echo").dump(), 1, "the echo");
    };
    const auto transportSample = [&] {
        return floorClientSample("burst", static_cast<int>(burst.size()), "the burst");
    };
    // Presses go round all sixteen keys; each takes its layer's preview from the key of that
    // layer pressed before it, so it changes two keys (one on a layer's first press).
    std::array<int, 5> previewOfLayer{-1, -1, -1, -1, -1};
    int pressCount = 0;
    const auto pressSample = [&] {
        const int key = pressCount++ % kShotKeys;
        const int layer = key % 5 + 1;
        const std::string pressed = Context(key);
        const int before = previewOfLayer[static_cast<size_t>(layer - 1)];
        const std::string previous = before < 0 || before == key ? "" : Context(before);
        previewOfLayer[static_cast<size_t>(layer - 1)] = key;
        const size_t from = host.Count();
        const Clock::time_point sent = Clock::now();
        host.Send(keyDown(pressed));
        Clock::time_point done;
        host.WaitFor(
            [&](const std::vector<BenchHost::Frame>& frames) {
                bool pressedShown = false;
                bool previousShown = previous.empty();
                for (size_t at = from; at < frames.size(); ++at) {
                    const auto& frame = frames[at];
                    if (frame.connection != 0 || frame.event != "setImage") continue;
                    pressedShown =
                        pressedShown || (frame.context == pressed && frame.previewLayer == layer);
                    previousShown = previousShown || frame.context == previous;
                    if (pressedShown && previousShown) {
                        done = frame.received;
                        return true;
                    }
                }
                return false;
            },
            "a press's pictures");
        return Milliseconds(done - sent);
    };

    // Cold: 20 ms of quiet before every sample, so caches, the scheduler and the CPU's clock
    // find both the press and the floor as they are between an operator's presses.
    struct Series {
        std::vector<double> press, floor, echo, transport, calls;
    };
    Series cold;
    const auto quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    for (int sample = 0; sample < kPresses / 2; ++sample) {
        quiet();
        cold.floor.push_back(floorSample());
        quiet();
        cold.echo.push_back(echoSample());
        quiet();
        cold.transport.push_back(transportSample());
        quiet();
        cold.press.push_back(pressSample());
    }
    cold.calls = host.FloorCallTimes();
    // Back to back: each sample right after the one before.
    Series backToBack;
    for (int sample = 0; sample < kPresses / 2; ++sample) {
        backToBack.floor.push_back(floorSample());
        backToBack.echo.push_back(echoSample());
        backToBack.transport.push_back(transportSample());
        backToBack.press.push_back(pressSample());
    }
    backToBack.calls = host.FloorCallTimes();
    backToBack.calls.erase(backToBack.calls.begin(),
                           backToBack.calls.begin() + static_cast<long>(cold.calls.size()));

    // Frames and CPU per polling cycle: the plugin left alone for a few cycles, once the
    // cycle after the last press has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    vorlane.Call("sim.Calls");
    const size_t idleFrames = host.Count();
    const long long cpuBefore = program.CpuNanoseconds();
    const Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const long long cpuAfter = program.CpuNanoseconds();
    const size_t framesWhileIdle = host.Count() - idleFrames;
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    int cycles = 0;
    for (const json& call : vorlane.Call("sim.Calls"))
        cycles += call.value("op", "") == "IsVorlaneRunning";
    const long residentAfter = program.ResidentKilobytes();

    std::printf(
        "vorlane-keys%s benchmark: %d presses, %d shot keys on 5 layers, 5x%d-shot catalogue "
        "polled%s\n",
        underWine ? ".exe" : "", kPresses, kShotKeys, kShotsPerLayer,
        underWine ? ", under Wine over TCP" : "");
    const auto printSeries = [](const char* title, const Series& series) {
        const Figures pressFigures = Summarise(series.press);
        const Figures floorFigures = Summarise(series.floor);
        std::printf("  %s\n", title);
        std::printf("    keyDown -> last setImage   p50 %7.3f ms   p99 %7.3f ms\n",
                    pressFigures.p50, pressFigures.p99);
        std::printf("    floor (in, 3 calls, out)   p50 %7.3f ms   p99 %7.3f ms\n",
                    floorFigures.p50, floorFigures.p99);
        std::printf("      key-down in and out     p50 %7.3f ms   p99 %7.3f ms\n",
                    Percentile(series.echo, 0.50), Percentile(series.echo, 0.99));
        std::printf("      3 calls                 p50 %7.3f ms   p99 %7.3f ms\n",
                    Percentile(series.calls, 0.50), Percentile(series.calls, 0.99));
        std::printf("      2 pictures' transport   p50 %7.3f ms   p99 %7.3f ms\n",
                    Percentile(series.transport, 0.50), Percentile(series.transport, 0.99));
        std::printf("    ratio                      p50 %7.2fx     p99 %7.2fx\n",
                    pressFigures.p50 / floorFigures.p50, pressFigures.p99 / floorFigures.p99);
    };
    printSeries("cold (20 ms quiet before every sample; goal p50 1.3x):", cold);
    printSeries("back to back (goal p50 1.5x):", backToBack);
    std::printf("  CPU per idle polling cycle %7.3f ms  (%d cycles in %.1f s)\n",
                cycles > 0 ? static_cast<double>(cpuAfter - cpuBefore) / 1e6 / cycles : 0.0, cycles,
                idleSeconds);
    std::printf("  frames per idle cycle      %7.2f     (%zu frames)\n",
                cycles > 0 ? static_cast<double>(framesWhileIdle) / cycles : 0.0, framesWhileIdle);
    std::printf(
        "  resident memory            %ld kB after start-up, %ld kB linked, %ld kB at the end\n",
        residentAtStart, residentLinked, residentAfter);
    std::fflush(stdout);
    PrintPollingFigures({folder, underWine});
    return 0;
}
