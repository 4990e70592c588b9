#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "Deck.h"

/// The deck's one listening socket on 127.0.0.1: the page and the plugin's
/// files over HTTP, and three kinds of WebSocket peers on the same port — the
/// plugin program, the settings pages (both on "/", told apart by how they
/// register) and the deck pages (on "/ui").
///
/// Runs entirely on the event thread that runs `io`. It checks every request
/// (RequestPolicy), hands each message to the Deck and delivers the Outbox the
/// Deck returns.
class DeckServer {
public:
    using Server = websocketpp::server<websocketpp::config::asio>;

    DeckServer(asio::io_context& io, Deck& deck, std::string webFolder, std::string pluginFolder);

    /// Listens on 127.0.0.1 (port 0: a free one) and returns the port.
    /// Throws std::runtime_error when it cannot.
    std::uint16_t Listen(int port);
    void Deliver(const Outbox& outbox);
    /// Stops accepting and closes every connection.
    void Shutdown();

private:
    enum class Peer { Unregistered, Plugin, Inspector, Page };
    struct PeerInfo {
        Peer kind = Peer::Unregistered;
        bool hasOrigin = false;
        std::string context;
    };
    using Handle = websocketpp::connection_hdl;

    bool OnValidate(Handle handle);
    void OnHttp(Handle handle);
    void OnOpen(Handle handle);
    void OnClose(Handle handle);
    void OnMessage(Handle handle, Server::message_ptr message);
    void Register(Handle handle, PeerInfo& peer, const std::string& text);
    void SendText(Handle handle, const std::string& text);
    void Refuse(Handle handle, const std::string& reason);

    Deck& deck;
    std::string webFolder;
    std::string pluginFolder;
    std::uint16_t port = 0;
    /// The WebSocket and HTTP endpoint; owns every connection.
    Server server;
    /// What each open WebSocket connection turned out to be.
    std::map<Handle, PeerInfo, std::owner_less<Handle>> peers;
};
