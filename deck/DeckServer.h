#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/processors/hybi13.hpp>
#include <websocketpp/server.hpp>

#include "Deck.h"
#include "PageToken.h"
#include "RefusalLog.h"

/// The deck's one listening socket on 127.0.0.1: the page and the plugin's
/// files over HTTP, and three kinds of WebSocket peers on the same port — the
/// plugin program, the settings pages (both on "/", told apart by how they
/// register) and the deck pages (on "/ui").
///
/// Runs entirely on the event thread that runs `io`. It checks every request
/// (RequestPolicy, the PageToken), hands each message to the Deck and delivers
/// the Outbox the Deck returns. Its own timers, on the same thread, close
/// connections that do not register in time and pace accepting when the
/// process runs short of descriptors.
///
/// Every peer is bounded: messages by size (websocketpp refuses larger ones),
/// what waits to be sent to it by kMaximumQueuedBytes (a peer that stops
/// reading is dropped and may connect again; a message going to many peers is
/// framed once and shared, so peers that lag hold no copies), and the connections that have
/// not yet finished their handshake or registration by
/// kMaximumPendingHandshakes (beyond it, each new one ends the oldest).
class DeckServer {
public:
    using Server = websocketpp::server<websocketpp::config::asio>;
    using Frame = websocketpp::config::asio::message_type::ptr;

    static constexpr std::size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaximumPendingHandshakes = 64;
    static constexpr std::chrono::seconds kRegistrationTimeout{5};
    /// The close code that tells a deck page its token was refused (one of
    /// the codes WebSocket leaves to applications), so that it can say so.
    static constexpr std::uint16_t kTokenRefusedCode = 4001;

    DeckServer(asio::io_context& io, Deck& deck, PageToken token, std::string webFolder,
               std::string pluginFolder);

    /// Listens on 127.0.0.1 (port 0: a free one) and returns the port.
    /// Throws std::runtime_error when it cannot.
    std::uint16_t Listen(int port);
    void Deliver(const Outbox& outbox);
    /// Stops accepting and closes every connection.
    void Shutdown();

private:
    /// Refused: a deck page of this deck's own origin whose token is not
    /// this deck's; it is told so on opening and closed.
    enum class Peer { Unregistered, Plugin, Inspector, Page, Refused };
    struct PeerInfo {
        Peer kind = Peer::Unregistered;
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
    using Handle = websocketpp::connection_hdl;

    void Accept();
    void Accepted(const Server::connection_ptr& connection, const std::error_code& error);
    std::size_t PendingHandshakes();
    void EndOldestPending();
    bool OnValidate(Handle handle);
    void OnHttp(Handle handle);
    void OnOpen(Handle handle);
    void OnClose(Handle handle);
    void OnMessage(Handle handle, Server::message_ptr message);
    void Register(Handle handle, PeerInfo& peer, const std::string& text);
    bool IsStartedPlugin(Handle handle);
    void RegistrationTimedOut(Handle handle);
    /// A text message as a finished WebSocket frame; null when it is not valid UTF-8.
    Frame FrameOf(std::string text);
    /// False when the peer had to be dropped instead.
    bool SendFrame(Handle handle, PeerInfo& peer, const Frame& frame);
    /// Ends the connection at once, whatever it still has to send.
    void Drop(Handle handle, PeerInfo& peer);
    void Refuse(Handle handle, const std::string& reason);

    asio::io_context& io;
    Deck& deck;
    PageToken token;
    std::string webFolder;
    std::string pluginFolder;
    std::uint16_t port = 0;
    /// Frames outgoing messages (the deck only speaks the one version browsers use).
    websocketpp::config::asio::rng_type framerRandom;
    websocketpp::processor::hybi13<websocketpp::config::asio> framer;
    /// The WebSocket and HTTP endpoint; owns every connection.
    Server server;
    /// What each open WebSocket connection turned out to be.
    std::map<Handle, PeerInfo, std::owner_less<Handle>> peers;
    std::uint64_t connectionsOpened = 0;
    /// Accepted connections, until they finish their handshake or end.
    std::vector<std::weak_ptr<Server::connection_type>> handshaking;
    /// Waits before the next accept after a failure.
    asio::steady_timer acceptTimer;
    std::chrono::milliseconds acceptDelay{0};
    bool shortOfDescriptorsReported = false;
    /// Refused connections, counted into one line per kind and second.
    RefusalLog refusals;
};
