#include "ConnectionAcceptor.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds kFirstAcceptDelay{10};
constexpr std::chrono::milliseconds kLongestAcceptDelay{1000};

/// Marks a descriptor close-on-exec: Asio opens its sockets without the flag,
/// and the plugin and the simulator the deck starts must not inherit them.
void CloseOnExec(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFD);
    if (flags >= 0) fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

/// Errors after which accepting again at once would fail again at once.
/// Asio reports system errors in its own category, not the standard one.
bool IsShortOfResources(const std::error_code& error) {
    if (error.category() != asio::system_category()) return false;
    const int code = error.value();
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

}  // namespace

ConnectionAcceptor::ConnectionAcceptor(asio::io_context& io, WebSocketServer& endpoint,
                                       PeerAdmission& peerAdmission, Log writeLog)
    : server(endpoint), admission(peerAdmission), log(std::move(writeLog)), acceptTimer(io) {}

std::uint16_t ConnectionAcceptor::Listen(int requestedPort) {
    // A deck started again on the same port must not wait for the kernel to
    // forget the connections of the one before.
    server.set_reuse_addr(true);
    server.set_tcp_pre_bind_handler([](const auto& acceptor) {
        CloseOnExec(acceptor->native_handle());
        return std::error_code();
    });
    std::error_code error;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                     static_cast<std::uint16_t>(requestedPort));
    server.listen(endpoint, error);
    if (error) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(requestedPort) +
                                 ": " + error.message());
    }
    const std::uint16_t port = server.get_local_endpoint(error).port();
    if (error) {
        throw std::runtime_error("cannot read the listening port: " + error.message());
    }
    return port;
}

void ConnectionAcceptor::Start() {
    Accept();
}

void ConnectionAcceptor::Stop() {
    std::error_code error;
    server.stop_listening(error);
    acceptTimer.cancel();
}

void ConnectionAcceptor::Accept() {
    if (!server.is_listening()) {
        return;
    }
    WebSocketServer::connection_ptr connection = server.get_connection();
    std::error_code error;
    server.async_accept(
        std::static_pointer_cast<WebSocketServer::transport_con_type>(connection),
        [this, connection](const std::error_code& result) { Accepted(connection, result); }, error);
    if (error) {
        connection->terminate(error);
    }
}

void ConnectionAcceptor::Accepted(const WebSocketServer::connection_ptr& connection,
                                  const std::error_code& error) {
    if (!error) {
        // Children are started on this thread too, so none can start in between.
        CloseOnExec(connection->get_raw_socket().native_handle());
        acceptDelay = std::chrono::milliseconds(0);
        shortOfDescriptorsReported = false;
        // The oldest waiting connection makes room: a client that speaks
        // promptly always gets its turn, and one that never speaks holds its
        // place only until enough others have come.
        if (PendingHandshakes() >= kMaximumPendingHandshakes) {
            EndOldestPending();
        }
        handshaking.push_back(connection);
        connection->start();
        Accept();
        return;
    }
    connection->terminate(error);
    if (error == asio::error::operation_aborted || !server.is_listening()) {
        return;
    }
    if (IsShortOfResources(error) && !shortOfDescriptorsReported) {
        shortOfDescriptorsReported = true;
        log("ERROR: cannot take new connections (" + error.message() +
            "); they wait until some close.");
    }
    acceptDelay = std::clamp(acceptDelay * 2, kFirstAcceptDelay, kLongestAcceptDelay);
    acceptTimer.expires_after(acceptDelay);
    acceptTimer.async_wait([this](const std::error_code& waited) {
        if (!waited) Accept();
    });
}

// Connections that have not finished their HTTP handshake, and WebSocket
// connections that have not said who they are yet.
std::size_t ConnectionAcceptor::PendingHandshakes() {
    handshaking.erase(std::remove_if(handshaking.begin(), handshaking.end(),
                                     [](const auto& weak) {
                                         auto connection = weak.lock();
                                         return !connection ||
                                                connection->get_state() !=
                                                    websocketpp::session::state::connecting;
                                     }),
                      handshaking.end());
    return handshaking.size() + admission.Unregistered();
}

void ConnectionAcceptor::EndOldestPending() {
    if (handshaking.empty()) {
        admission.EndOldestUnregistered();
        return;
    }
    if (auto oldest = handshaking.front().lock()) {
        std::error_code error;
        oldest->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
    }
    handshaking.erase(handshaking.begin());
}
