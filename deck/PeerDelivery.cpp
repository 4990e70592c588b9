/*
 * Each message from the Deck is serialised and framed once, then the same frame is queued on the
 * connection of every peer its target names. Deliver picks the peers by kind and context, while
 * Send goes straight to one; both end in SendFrame, which checks the peer's backlog first and
 * calls Drop when it is too large. The peers map is shared with PeerAdmission, whose Closed
 * removes an entry once its connection has ended.
 */
#include "PeerDelivery.h"

PeerDelivery::PeerDelivery(WebSocketServer& endpoint, PeerConnections& connections, Deck& owner)
    : server(endpoint),
      peers(connections),
      deck(owner),
      framer(false, true, std::make_shared<websocketpp::config::asio::con_msg_manager_type>(),
             framerRandom) {}

void PeerDelivery::Deliver(const Outbox& outbox) {
    using Kind = PeerConnection::Kind;
    std::size_t droppedPages = 0;
    std::size_t droppedOthers = 0;
    for (const auto& outgoing : outbox) {
        const Frame frame = FrameOf(
            outgoing.message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        // Drop only marks an entry and leaves it in the map, so a peer can be dropped in the
        // middle of this loop without upsetting the iteration.
        for (auto& [handle, peer] : peers) {
            bool wanted = false;
            switch (outgoing.to) {
                case Outgoing::To::Plugin:
                    wanted = peer.kind == Kind::Plugin;
                    break;
                case Outgoing::To::Inspectors:
                    wanted = peer.kind == Kind::Inspector && peer.context == outgoing.context;
                    break;
                case Outgoing::To::Pages:
                    wanted = peer.kind == Kind::Page;
                    break;
            }
            if (wanted && !SendFrame(handle, peer, frame)) {
                ++(peer.kind == Kind::Page ? droppedPages : droppedOthers);
            }
        }
    }
    const std::string limit = std::to_string(kMaximumQueuedBytes >> 20) + " MiB";
    // Reporting a drop calls Deliver again, after the loop. This ends: a dropped peer is skipped
    // from then on and not counted twice, so each further round needs a newly dropped peer.
    if (droppedPages > 0) {
        Deliver(deck.Log("deck", "Dropped " + std::to_string(droppedPages) +
                                     " deck page(s) with more than " + limit +
                                     " not yet read; a page that wakes up connects again."));
    }
    if (droppedOthers > 0) {
        Deliver(deck.Log("deck", "Dropped " + std::to_string(droppedOthers) +
                                     " connection(s) with more than " + limit + " not yet read."));
    }
}

void PeerDelivery::Send(ConnectionHandle handle, PeerConnection& peer, std::string text) {
    SendFrame(handle, peer, FrameOf(std::move(text)));
}

PeerDelivery::Frame PeerDelivery::FrameOf(std::string text) {
    auto message = std::make_shared<websocketpp::config::asio::message_type>(
        nullptr, websocketpp::frame::opcode::text, 0);
    message->get_raw_payload() = std::move(text);
    auto frame = std::make_shared<websocketpp::config::asio::message_type>(nullptr);
    if (framer.prepare_data_frame(message, frame)) {
        return nullptr;
    }
    return frame;
}

bool PeerDelivery::SendFrame(ConnectionHandle handle, PeerConnection& peer, const Frame& frame) {
    // True here means only that nobody was dropped by this call, so a skipped peer or an
    // unframeable text is not logged as a drop.
    if (peer.dropped || !frame) {
        return true;
    }
    std::error_code error;
    auto connection = server.get_con_from_hdl(handle, error);
    if (error) {
        return true;
    }
    // The backlog is measured before this frame joins it, so a peer at exactly 8 MiB still gets
    // one more and the queue can pass the limit by one frame.
    if (connection->get_buffered_amount() > kMaximumQueuedBytes) {
        Drop(handle, peer);
        return false;
    }
    connection->send(frame);
    return true;
}

void PeerDelivery::Drop(ConnectionHandle handle, PeerConnection& peer) {
    // Closing politely would queue a close frame behind everything the peer
    // does not read. Shutting the socket down fails the pending read and
    // write at once, and websocketpp then ends the connection as usual.
    peer.dropped = true;
    std::error_code error;
    if (auto connection = server.get_con_from_hdl(handle, error)) {
        connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
    }
}
