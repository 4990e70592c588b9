#pragma once

#include <asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

/// The deck's WebSocket and HTTP endpoint, as every part of DeckServer sees it.
using WebSocketServer = websocketpp::server<websocketpp::config::asio>;
using ConnectionHandle = websocketpp::connection_hdl;

/// What one open WebSocket connection turned out to be, and how it stands.
struct PeerConnection {
    /// A connection is Unregistered until it has said who it is: the plugin
    /// by registering, a settings page by proving it holds the page's token
    /// and registering, a deck page by proving it.
    enum class Kind { Unregistered, Plugin, Inspector, Page };
    /// How far the peer is in proving it holds the page's token (PageHandshake).
    enum class Proof { None, Challenged, Proven };

    Kind kind = Kind::Unregistered;
    Proof proof = Proof::None;
    bool hasOrigin = false;
    /// Opened on "/ui", the deck page's socket.
    bool deckPage = false;
    /// It proves itself with the resume key rather than the token.
    bool resumed = false;
    /// Set once the peer fell too far behind; nothing more is sent to it.
    bool dropped = false;
    /// Counts connections in the order they opened.
    std::uint64_t opened = 0;
    std::string context;
    /// The proof the peer must send back, while it is Challenged.
    std::string expectedProof;
    /// Closes the connection if it has not registered in time.
    std::shared_ptr<asio::steady_timer> registrationTimer;
};

/// Every open WebSocket connection of the deck, by its handle.
using PeerConnections =
    std::map<ConnectionHandle, PeerConnection, std::owner_less<ConnectionHandle>>;
