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
    /// Refused: a deck page of this deck's own origin whose token is not
    /// this deck's; it is told so on opening and closed.
    enum class Kind { Unregistered, Plugin, Inspector, Page, Refused };

    Kind kind = Kind::Unregistered;
    bool hasOrigin = false;
    bool carriesToken = false;
    /// Set once the peer fell too far behind; nothing more is sent to it.
    bool dropped = false;
    /// Counts connections in the order they opened.
    std::uint64_t opened = 0;
    std::string context;
    /// Closes the connection if it has not registered in time.
    std::shared_ptr<asio::steady_timer> registrationTimer;
};

/// Every open WebSocket connection of the deck, by its handle.
using PeerConnections =
    std::map<ConnectionHandle, PeerConnection, std::owner_less<ConnectionHandle>>;
