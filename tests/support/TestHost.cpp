/*
 * Runs a WebSocket server on the loopback address, records what its clients send, and lets a test
 * wait for it or write back. The loop thread runs the network handlers, which store connections
 * and frames under `mutex` and signal `changed`; the waiting methods sleep on that condition and
 * recheck the stored lists after a wake-up. Sending, closing and pausing act on the newest
 * connection: its handle is copied out under the lock, and the library is called after the lock is
 * released. Connections and frames are only appended, so an index a test holds stays valid for the
 * life of the host.
 */
#include "TestHost.h"

#include <stdexcept>

namespace {
namespace opcode = websocketpp::frame::opcode;
}

TestHost::TestHost() {
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    // Must come before `listen`, which needs the asio transport this sets up.
    server.init_asio();
    server.set_open_handler([this](websocketpp::connection_hdl handle) { OnOpen(handle); });
    server.set_close_handler([this](websocketpp::connection_hdl handle) { OnClose(handle); });
    // A handshake that fails never opened, but it must not count as open.
    server.set_fail_handler([this](websocketpp::connection_hdl handle) { OnClose(handle); });
    server.set_message_handler([this](websocketpp::connection_hdl handle,
                                      Server::message_ptr message) { OnMessage(handle, message); });

    websocketpp::lib::error_code error;
    // Port 0 lets the system choose a free port, so hosts running at the same time do not collide;
    // the number chosen is read back below.
    server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), error);
    if (error) throw std::runtime_error("TestHost cannot listen: " + error.message());
    asio::error_code endpointError;
    port = server.get_local_endpoint(endpointError).port();
    if (endpointError) throw std::runtime_error("TestHost has no port: " + endpointError.message());
    server.start_accept(error);
    if (error) throw std::runtime_error("TestHost cannot accept: " + error.message());

    // Started last: if a step above threw with the thread already running, destroying the joinable
    // `std::thread` would terminate the process.
    loop = std::thread([this] {
        try {
            server.run();
        } catch (...) {
            // The loop ends either way; the destructor only waits for it.
        }
        // The flag changes under the mutex, so the destructor cannot test it, miss this
        // notification and then sleep for its full timeout.
        std::lock_guard<std::mutex> lock(mutex);
        loopEnded = true;
        changed.notify_all();
    });
}

TestHost::~TestHost() {
    // Stop taking connections and close the open ones with a handshake, so a
    // plugin under test sees an ordinary close; then give the loop a few
    // seconds to run out of work before stopping it outright.
    asio::post(server.get_io_service(), [this] {
        websocketpp::lib::error_code ignored;
        server.stop_listening(ignored);
        std::vector<websocketpp::connection_hdl> toClose;
        {
            // Closing works on a copy because `OnClose` takes this same mutex and erases from
            // `open`; holding the lock, or iterating over the set itself, would clash with it.
            std::lock_guard<std::mutex> lock(mutex);
            toClose.assign(open.begin(), open.end());
        }
        for (const auto& handle : toClose) {
            server.close(handle, websocketpp::close::status::going_away, "", ignored);
        }
    });
    {
        // The scope releases the mutex before `join`, since the loop thread takes it for its last
        // step and could otherwise never finish.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return loopEnded; });
    }
    server.stop();
    loop.join();
}

void TestHost::OnOpen(websocketpp::connection_hdl handle) {
    std::lock_guard<std::mutex> lock(mutex);
    // The handle stays in `connections` after the close, which keeps the numbers given to later
    // connections stable; `open` alone tells which ones still live.
    connections.push_back(handle);
    open.insert(handle);
    changed.notify_all();
}

void TestHost::OnClose(websocketpp::connection_hdl handle) {
    std::lock_guard<std::mutex> lock(mutex);
    // Erasing a handle that is not in the set does nothing, so a failed handshake passes through
    // here harmlessly.
    open.erase(handle);
    changed.notify_all();
}

// Gives the 1-based number of a connection in order of opening, or 0 when it is unknown: with A
// and B opened in turn, B is found at index 1 and gives 2. Caller holds `mutex`.
int TestHost::ConnectionIndexLocked(const websocketpp::connection_hdl& handle) const {
    // Handles are weak pointers and have no `==`. Two are the same when neither orders before the
    // other by owner, which also holds once the connection has expired.
    std::owner_less<websocketpp::connection_hdl> less;
    for (size_t index = 0; index < connections.size(); ++index) {
        if (!less(connections[index], handle) && !less(handle, connections[index])) {
            return static_cast<int>(index) + 1;
        }
    }
    return 0;
}

void TestHost::OnMessage(websocketpp::connection_hdl handle, Server::message_ptr message) {
    Frame frame;
    frame.received = Clock::now();
    frame.opcode = message->get_opcode();
    frame.payload = message->get_payload();
    // Text that is not JSON gives a discarded value instead of an exception in the loop thread,
    // and so does a frame that is not text. Parsing happens before the lock is taken, so a large
    // message does not hold up waiting tests.
    frame.json = frame.IsText()
                     ? nlohmann::json::parse(frame.payload, nullptr, /*allow_exceptions=*/false)
                     : nlohmann::json(nlohmann::json::value_t::discarded);
    std::lock_guard<std::mutex> lock(mutex);
    frame.connection = ConnectionIndexLocked(handle);
    frames.push_back(std::move(frame));
    changed.notify_all();
}

bool TestHost::Connected() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Looks at the newest connection only: an older one that is still open does not make this
    // true.
    return !connections.empty() && open.count(connections.back()) != 0;
}

int TestHost::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(connections.size());
}

bool TestHost::WaitForConnection(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return !open.empty(); });
}

bool TestHost::WaitForDisconnect(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Demands that a connection has opened before, otherwise the wait would succeed at once on a
    // host nobody has reached yet.
    return changed.wait_for(lock, timeout, [this] { return !connections.empty() && open.empty(); });
}

std::vector<TestHost::Frame> TestHost::Frames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
}

std::vector<nlohmann::json> TestHost::Messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<nlohmann::json> messages;
    for (const Frame& frame : frames) {
        if (frame.IsText()) messages.push_back(frame.json);
    }
    return messages;
}

size_t TestHost::MessageCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (const Frame& frame : frames) count += frame.IsText() ? 1 : 0;
    return count;
}

bool TestHost::WaitFor(const std::function<bool(const std::vector<Frame>&)>& predicate,
                       std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate runs with `mutex` held, so it must not call a method of this host that locks
    // it: that would deadlock. It may run many times and sees the whole list each time.
    return changed.wait_for(lock, timeout, [&] { return predicate(frames); });
}

bool TestHost::WaitForMessages(size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(
        [count](const std::vector<Frame>& received) {
            size_t texts = 0;
            for (const Frame& frame : received) texts += frame.IsText() ? 1 : 0;
            return texts >= count;
        },
        timeout);
}

std::optional<nlohmann::json> TestHost::WaitForMessage(
    const std::function<bool(const nlohmann::json&)>& predicate, std::chrono::milliseconds timeout,
    size_t from) {
    std::optional<nlohmann::json> found;
    WaitFor(
        [&](const std::vector<Frame>& received) {
            size_t index = 0;
            for (const Frame& frame : received) {
                if (!frame.IsText()) continue;
                // `from` counts text frames only, the same numbering as `Messages()`. With text,
                // binary, text received and `from` 1, the first text is skipped, the binary frame
                // does not count, and the second text is the first one tested.
                if (index++ < from) continue;
                // The value may be a discarded one when the text was not JSON, so a predicate has
                // to check the type before it looks inside.
                if (predicate(frame.json)) {
                    found = frame.json;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<nlohmann::json> TestHost::WaitForEvent(const std::string& event,
                                                     const std::string& context,
                                                     std::chrono::milliseconds timeout,
                                                     size_t from) {
    return WaitForMessage(
        [&](const nlohmann::json& message) {
            if (!message.is_object()) return false;
            const auto eventMember = message.find("event");
            if (eventMember == message.end() || *eventMember != event) return false;
            // An empty context accepts the event from any context, including a message without
            // that member.
            if (context.empty()) return true;
            const auto contextMember = message.find("context");
            return contextMember != message.end() && *contextMember == context;
        },
        timeout, from);
}

bool TestHost::Send(const std::string& payload, websocketpp::frame::opcode::value code) {
    websocketpp::connection_hdl handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty()) return false;
        handle = connections.back();
    }
    websocketpp::lib::error_code error;
    server.send(handle, payload, code, error);
    // True means the library took the message for sending, not that the client has received it.
    return !error;
}

bool TestHost::SendText(const std::string& text) {
    return Send(text, opcode::text);
}

bool TestHost::SendText(const nlohmann::json& message) {
    return Send(message.dump(), opcode::text);
}

bool TestHost::SendBinary(const std::string& bytes) {
    return Send(bytes, opcode::binary);
}

bool TestHost::SendEvent(const std::string& event, const std::string& action,
                         const std::string& context, const nlohmann::json& payload,
                         const std::string& device) {
    return SendText(nlohmann::json{{"event", event},
                                   {"action", action},
                                   {"context", context},
                                   {"device", device},
                                   {"payload", payload}});
}

bool TestHost::SendApplicationEvent(const std::string& event, const std::string& application) {
    // The double braces around the payload matter: a single pair such as {"application",
    // application} would become an array of two strings, not an object.
    return SendText(nlohmann::json{{"event", event}, {"payload", {{"application", application}}}});
}

nlohmann::json TestHost::ActionPayload(const nlohmann::json& settings, bool isInMultiAction,
                                       int column, int row) {
    return nlohmann::json{{"settings", settings},
                          {"coordinates", {{"column", column}, {"row", row}}},
                          {"state", 0},
                          {"isInMultiAction", isInMultiAction}};
}

TestHost::Server::connection_ptr TestHost::NewestConnection() {
    websocketpp::connection_hdl handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty()) return nullptr;
        handle = connections.back();
    }
    websocketpp::lib::error_code error;
    // The handle does not keep the connection alive, so the lookup can fail for one that has gone;
    // callers then get null, as they do before the first connection.
    Server::connection_ptr connection = server.get_con_from_hdl(handle, error);
    return error ? nullptr : connection;
}

void TestHost::PauseReading() {
    Server::connection_ptr connection = NewestConnection();
    if (!connection) return;
    connection->pause_reading();
    // With no read outstanding, nothing in the library may hold the connection: kept here,
    // or it would be destroyed, and its socket closed, as soon as no write is in flight.
    std::lock_guard<std::mutex> lock(mutex);
    paused = connection;
}

void TestHost::ResumeReading() {
    // Reading resumes before `paused` is released, because that pointer may be the last thing
    // keeping the connection alive and the lookup needs it to exist.
    if (Server::connection_ptr connection = NewestConnection()) connection->resume_reading();
    std::lock_guard<std::mutex> lock(mutex);
    paused.reset();
}

void TestHost::Close() {
    websocketpp::connection_hdl handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty()) return;
        handle = connections.back();
    }
    websocketpp::lib::error_code ignored;
    // Starts the closing handshake and returns without waiting for it; `WaitForDisconnect` tells
    // when no connection is open any more.
    server.close(handle, websocketpp::close::status::normal, "", ignored);
}

void TestHost::Drop() {
    websocketpp::connection_hdl handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connections.empty()) return;
        handle = connections.back();
    }
    // The socket belongs to the loop thread; reset it there. A zero linger
    // time makes the close send a TCP reset instead of an orderly shutdown.
    asio::post(server.get_io_service(), [this, handle] {
        websocketpp::lib::error_code error;
        Server::connection_ptr connection = server.get_con_from_hdl(handle, error);
        if (error || !connection) return;
        asio::error_code ignored;
        auto& socket = connection->get_raw_socket();
        // Has to be set before the close, which is the moment the linger setting takes effect.
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
    });
}
