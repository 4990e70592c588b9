#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Deck.h"
#include "PageHandshake.h"
#include "PageToken.h"
#include "PeerConnection.h"
#include "PeerDelivery.h"
#include "RefusalLog.h"

/// Decides who may open a WebSocket on the deck's port and what each peer
/// is: the plugin program and the settings pages on "/" (told apart by how
/// they register), the deck pages on "/ui". It checks every upgrade (own
/// Host, own or no Origin, the WebSocket version), has every page prove
/// that it holds the page's token before anything else (PageHandshake),
/// keeps the plugin's place for the process the deck started, hands each
/// message of a registered peer to the Deck and tells the Deck when peers
/// come and go. A connection that does not register (or, for a deck page,
/// prove itself) within kRegistrationTimeout is closed.
///
/// Runs on the event thread; its timers and RefusalLog run there too.
class PeerAdmission {
public:
    static constexpr std::chrono::seconds kRegistrationTimeout{5};
    /// The close code that tells a page its token was refused (one of the
    /// codes WebSocket leaves to applications), so that it can say so. A
    /// page closes with it when the deck's proof does not hold.
    static constexpr std::uint16_t kTokenRefusedCode = 4001;

    /// `peers` is filled and emptied here; `delivery` sends what the Deck answers.
    PeerAdmission(asio::io_context& io, WebSocketServer& server, Deck& deck, PageToken token,
                  PeerConnections& peers, PeerDelivery& delivery);

    /// The port the deck listens on, which upgrades must name; set before
    /// the first connection is accepted.
    void Listening(std::uint16_t port);

    /// websocketpp's handlers, one for each step of a connection.
    bool Validate(ConnectionHandle handle);
    void Opened(ConnectionHandle handle);
    void Closed(ConnectionHandle handle);
    void Received(ConnectionHandle handle, const WebSocketServer::message_ptr& message);

    /// WebSocket connections that have not said who they are yet.
    std::size_t Unregistered() const;
    /// Drops the oldest of those; none when there is none.
    void EndOldestUnregistered();

private:
    /// A message of a connection that has not said who it is yet.
    void Admit(ConnectionHandle handle, PeerConnection& peer, const std::string& text);
    /// The page's proof, or whatever came in its place.
    void CheckProof(ConnectionHandle handle, PeerConnection& peer, const nlohmann::json& message);
    void Register(ConnectionHandle handle, PeerConnection& peer, const nlohmann::json& message);
    bool IsStartedPlugin(ConnectionHandle handle);
    void RegistrationTimedOut(ConnectionHandle handle);
    void Refuse(ConnectionHandle handle, const std::string& reason);

    asio::io_context& io;
    WebSocketServer& server;
    Deck& deck;
    /// Proves the deck to pages and checks their proofs.
    PageHandshake handshake;
    PeerConnections& peers;
    PeerDelivery& delivery;
    std::uint16_t port = 0;
    std::uint64_t connectionsOpened = 0;
    /// Refused connections, counted into one line per kind and second.
    RefusalLog refusals;
};
