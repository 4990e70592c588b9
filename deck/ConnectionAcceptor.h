#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PeerAdmission.h"
#include "PeerConnection.h"

/// The deck's listening socket on 127.0.0.1 and its own accept loop, which
/// paces itself: websocketpp's loop accepts again at once after any failure,
/// so out of descriptors the waiting connection stays queued, every accept
/// fails and the loop spins. Here each failure waits a little longer (up to a
/// second) and running short is logged once until an accept succeeds.
///
/// It also bounds what connections that have not yet finished their
/// handshake or registration can hold: beyond kMaximumPendingHandshakes, each
/// new one ends the oldest. Sockets are made close-on-exec, so the programs
/// the deck starts inherit none. Runs on the event thread.
class ConnectionAcceptor {
public:
    using Log = std::function<void(const std::string& text)>;

    static constexpr std::size_t kMaximumPendingHandshakes = 64;

    /// `admission` knows the WebSocket connections that have not registered yet.
    ConnectionAcceptor(asio::io_context& io, WebSocketServer& server, PeerAdmission& admission,
                       Log log);

    /// Listens on 127.0.0.1 (port 0: a free one) and returns the port.
    /// Throws std::runtime_error when it cannot.
    std::uint16_t Listen(int port);
    /// Starts accepting connections.
    void Start();
    /// Stops listening and accepting.
    void Stop();

private:
    void Accept();
    void Accepted(const WebSocketServer::connection_ptr& connection, const std::error_code& error);
    std::size_t PendingHandshakes();
    void EndOldestPending();

    WebSocketServer& server;
    PeerAdmission& admission;
    Log log;
    /// Accepted connections, until they finish their handshake or end.
    std::vector<std::weak_ptr<WebSocketServer::connection_type>> handshaking;
    /// Waits before the next accept after a failure.
    asio::steady_timer acceptTimer;
    std::chrono::milliseconds acceptDelay{0};
    bool shortOfDescriptorsReported = false;
};
