#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

/// A stand-in for the Stream Deck application's WebSocket server, for tests.
///
/// Actors: the constructor listens on 127.0.0.1 at a port the system picks
/// and starts one thread that runs the server's event loop; the plugin (a
/// child process or an in-process connection manager) connects to `Port()`.
/// Every frame received from any connection is recorded with its opcode,
/// payload and arrival time. The test thread waits for frames with the
/// `WaitFor...` helpers (condition variable with a deadline) and talks back
/// through the latest connection with the `Send...` helpers, `Close()` or
/// `Drop()`. The destructor closes the connections and joins the thread.
///
///     TestHost host;
///     PluginProcess plugin(host);            // waits for the registration
///     host.SendEvent("keyDown", "net.nimbrel.vorlane.go", "ctx1", TestHost::ActionPayload());
///     auto image = host.WaitForMessage(
///         [](const nlohmann::json& m) { return m.value("event", "") == "setImage"; });
///
/// All members are thread-safe. The server writes no log.
class TestHost {
public:
    using Server = websocketpp::server<websocketpp::config::asio>;
    using Clock = std::chrono::steady_clock;

    /// One frame received from a plugin connection.
    struct Frame {
        websocketpp::frame::opcode::value opcode = websocketpp::frame::opcode::text;
        std::string payload;
        Clock::time_point received;
        /// 1 for the first connection accepted, 2 for the second, ...
        int connection = 0;
        /// The parsed payload of a text frame; a discarded value when the
        /// frame is binary or its text is not JSON.
        nlohmann::json json;

        bool IsText() const { return opcode == websocketpp::frame::opcode::text; }
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};
    /// The device identifier `SendEvent` puts in its events by default.
    static constexpr const char* kDevice = "TESTDECK1";

    TestHost();
    ~TestHost();

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    /// The TCP port the server listens on.
    int Port() const { return port; }

    /// True while the latest connection is open.
    bool Connected() const;
    /// How many connections have been opened so far.
    int ConnectionCount() const;
    /// Waits until a connection is open.
    bool WaitForConnection(std::chrono::milliseconds timeout = kDefaultTimeout);
    /// Waits until no connection is open any more (after at least one opened).
    bool WaitForDisconnect(std::chrono::milliseconds timeout = kDefaultTimeout);

    /// Snapshot of every frame received so far, in arrival order.
    std::vector<Frame> Frames() const;
    /// Snapshot of the parsed text frames (discarded values for non-JSON text).
    std::vector<nlohmann::json> Messages() const;
    size_t MessageCount() const;

    /// Waits until `predicate` holds for the frames received so far.
    bool WaitFor(const std::function<bool(const std::vector<Frame>&)>& predicate,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
    /// Waits until at least `count` text frames have arrived.
    bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = kDefaultTimeout);
    /// Waits for the first text message at index `from` or later that
    /// satisfies `predicate` and returns it.
    std::optional<nlohmann::json> WaitForMessage(
        const std::function<bool(const nlohmann::json&)>& predicate,
        std::chrono::milliseconds timeout = kDefaultTimeout, size_t from = 0);
    /// Waits for a message whose "event" is `event` (and, when given, whose
    /// "context" is `context`), at index `from` or later.
    std::optional<nlohmann::json> WaitForEvent(const std::string& event,
                                               const std::string& context = "",
                                               std::chrono::milliseconds timeout = kDefaultTimeout,
                                               size_t from = 0);

    /// Sends over the latest connection; false if it is not open.
    bool SendText(const std::string& text);
    bool SendText(const char* text) { return SendText(std::string(text)); }
    bool SendText(const nlohmann::json& message);
    bool SendBinary(const std::string& bytes);

    /// Sends an action event in the host's shape:
    /// {"action", "context", "device", "event", "payload"}.
    bool SendEvent(const std::string& event, const std::string& action, const std::string& context,
                   const nlohmann::json& payload = nlohmann::json::object(),
                   const std::string& device = kDevice);
    /// Sends "applicationDidLaunch" or "applicationDidTerminate" in the host's
    /// shape: {"event", "payload": {"application": ...}}.
    bool SendApplicationEvent(const std::string& event,
                              const std::string& application = "Vorlane.exe");
    /// The payload the host sends with key events: settings, coordinates,
    /// "isInMultiAction" and "state".
    static nlohmann::json ActionPayload(const nlohmann::json& settings = nlohmann::json::object(),
                                        bool isInMultiAction = false, int column = 0, int row = 0);

    /// Stops reading from the latest connection, as a host that is busy elsewhere: what the
    /// plugin sends waits in the sockets and then in the plugin, until ResumeReading. Frames
    /// this host sends still go out.
    void PauseReading();
    void ResumeReading();

    /// Closes the latest connection with the WebSocket closing handshake.
    void Close();
    /// Ends the latest connection abruptly: the TCP connection is reset,
    /// without a closing handshake.
    void Drop();

private:
    bool Send(const std::string& payload, websocketpp::frame::opcode::value opcode);
    void OnOpen(websocketpp::connection_hdl handle);
    void OnClose(websocketpp::connection_hdl handle);
    void OnMessage(websocketpp::connection_hdl handle, Server::message_ptr message);
    /// Index of a connection in the order of acceptance; caller holds `mutex`.
    int ConnectionIndexLocked(const websocketpp::connection_hdl& handle) const;

    mutable std::mutex mutex;
    std::condition_variable changed;
    /// Every frame received, in arrival order.
    std::vector<Frame> frames;
    /// Every connection ever opened, in order of acceptance.
    std::vector<websocketpp::connection_hdl> connections;
    /// The connections that are open now.
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> open;
    bool loopEnded = false;
    /// The connection whose reading is paused, held while nothing else holds it.
    Server::connection_ptr paused;
    /// The connection accepted last, or null when there is none or it has ended.
    Server::connection_ptr NewestConnection();

    int port = 0;
    /// The WebSocket endpoint, which owns the I/O service and the connections.
    Server server;
    /// Runs the server's event loop.
    std::thread loop;
};
