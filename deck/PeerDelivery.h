#pragma once

#include <cstddef>
#include <string>
#include <websocketpp/processors/hybi13.hpp>

#include "Deck.h"
#include "PeerConnection.h"

/// Sends what the Deck has to say to the peers it is meant for, and keeps
/// each peer from making the deck hold more than kMaximumQueuedBytes for it:
/// a peer that stops reading is dropped and may connect again. A message
/// going to many peers is framed once and shared, so peers that lag hold no
/// copies. Runs on the event thread, like the rest of DeckServer.
class PeerDelivery {
public:
    using Frame = websocketpp::config::asio::message_type::ptr;

    static constexpr std::size_t kMaximumQueuedBytes = 8 * 1024 * 1024;

    PeerDelivery(WebSocketServer& server, PeerConnections& peers, Deck& deck);

    void Deliver(const Outbox& outbox);
    /// One text message to one peer.
    void Send(ConnectionHandle handle, PeerConnection& peer, std::string text);
    /// Ends the connection at once, whatever it still has to send.
    void Drop(ConnectionHandle handle, PeerConnection& peer);

private:
    /// A text message as a finished WebSocket frame; null when it is not valid UTF-8.
    Frame FrameOf(std::string text);
    /// False when the peer had to be dropped instead.
    bool SendFrame(ConnectionHandle handle, PeerConnection& peer, const Frame& frame);

    WebSocketServer& server;
    PeerConnections& peers;
    Deck& deck;
    /// Frames outgoing messages (the deck only speaks the one version browsers use).
    websocketpp::config::asio::rng_type framerRandom;
    websocketpp::processor::hybi13<websocketpp::config::asio> framer;
};
