#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "ConnectionAcceptor.h"
#include "Deck.h"
#include "FileRequestHandler.h"
#include "PageToken.h"
#include "PeerAdmission.h"
#include "PeerConnection.h"
#include "PeerDelivery.h"

/// The deck's one listening socket on 127.0.0.1: the page and the plugin's
/// files over HTTP, and three kinds of WebSocket peers on the same port — the
/// plugin program, the settings pages (both on "/", told apart by how they
/// register) and the deck pages (on "/ui").
///
/// Runs entirely on the event thread that runs `io`, and wires four parts
/// to websocketpp's endpoint there: the ConnectionAcceptor paces accepting
/// and bounds connections that have not finished their handshake, the
/// FileRequestHandler answers plain HTTP, PeerAdmission checks every upgrade
/// and registration and hands each message to the Deck, and PeerDelivery
/// delivers the Outbox the Deck returns, dropping peers that stop reading.
///
/// Every peer is bounded: messages by size (websocketpp refuses larger ones),
/// what waits to be sent to it (PeerDelivery::kMaximumQueuedBytes), and the
/// connections still waiting to be told apart
/// (ConnectionAcceptor::kMaximumPendingHandshakes).
class DeckServer {
public:
    DeckServer(asio::io_context& io, Deck& deck, PageToken token, std::string webFolder,
               std::string pluginFolder);

    /// Listens on 127.0.0.1 (port 0: a free one) and returns the port.
    /// Throws std::runtime_error when it cannot.
    std::uint16_t Listen(int port);
    void Deliver(const Outbox& outbox);
    /// Stops accepting and closes every connection.
    void Shutdown();

private:
    void OnHttp(ConnectionHandle handle);

    PageToken token;
    std::string webFolder;
    std::string pluginFolder;
    /// The WebSocket and HTTP endpoint; owns every connection.
    WebSocketServer server;
    /// What each open WebSocket connection turned out to be.
    PeerConnections peers;
    PeerDelivery delivery;
    PeerAdmission admission;
    ConnectionAcceptor acceptor;
    /// Answers plain HTTP; made once the port is known.
    std::optional<FileRequestHandler> files;
};
