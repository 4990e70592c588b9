#include "PeerAdmission.h"

#include <algorithm>

#include "HostEvents.h"
#include "JsonLimits.h"
#include "JsonMembers.h"
#include "PeerProcess.h"
#include "RequestPolicy.h"

namespace {

// Each kind of peer may send messages up to its own size. Key pictures from
// the plugin are the largest thing anyone sends; settings come next.
constexpr std::size_t kPluginMessageBytes = 8 * 1024 * 1024;
constexpr std::size_t kInspectorMessageBytes = 1024 * 1024;

}  // namespace

PeerAdmission::PeerAdmission(asio::io_context& context, WebSocketServer& endpoint, Deck& owner,
                             PageToken pageToken, PeerConnections& connections,
                             PeerDelivery& sender)
    : io(context),
      server(endpoint),
      deck(owner),
      handshake(std::move(pageToken)),
      peers(connections),
      delivery(sender),
      refusals(context,
               [this](const std::string& text) { delivery.Deliver(deck.Log("deck", text)); }) {}

void PeerAdmission::Listening(std::uint16_t listeningPort) {
    port = listeningPort;
}

bool PeerAdmission::Validate(ConnectionHandle handle) {
    auto connection = server.get_con_from_hdl(handle);
    const std::string host = connection->get_request_header("Host");
    const std::string origin = connection->get_request_header("Origin");
    const std::string path = RequestPath(connection->get_resource());
    PeerConnection peer;
    peer.hasOrigin = !origin.empty();
    peer.deckPage = path == "/ui";
    // Whoever comes in must then prove what it is before the deck says or
    // does anything for it: a page that it holds the token, the plugin
    // that it is the process the deck started. Nothing in the upgrade
    // itself carries a secret, since it may be going to anyone.
    // Frames are shared between peers, so all must read the same framing:
    // version 13, which every browser since 2012 speaks.
    const bool currentVersion = connection->get_request_header("Sec-WebSocket-Version") == "13";
    if (!MayUpgrade(host, origin, peer.hasOrigin, port) || (path != "/" && path != "/ui") ||
        !currentVersion) {
        connection->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    peer.opened = ++connectionsOpened;
    peers[handle] = std::move(peer);
    return true;
}

void PeerAdmission::Opened(ConnectionHandle handle) {
    auto found = peers.find(handle);
    if (found == peers.end()) {
        return;
    }
    PeerConnection& peer = found->second;
    peer.registrationTimer = std::make_shared<asio::steady_timer>(io, kRegistrationTimeout);
    peer.registrationTimer->async_wait([this, handle](const std::error_code& error) {
        if (!error) RegistrationTimedOut(handle);
    });
}

void PeerAdmission::RegistrationTimedOut(ConnectionHandle handle) {
    auto found = peers.find(handle);
    if (found == peers.end() || found->second.kind != PeerConnection::Kind::Unregistered) {
        return;
    }
    refusals.Refused("Closed a connection that did not register within " +
                     std::to_string(kRegistrationTimeout.count()) + " s.");
    // A peer this quiet would not answer a polite close either.
    delivery.Drop(handle, found->second);
}

void PeerAdmission::Closed(ConnectionHandle handle) {
    auto found = peers.find(handle);
    if (found == peers.end()) {
        return;
    }
    PeerConnection peer = std::move(found->second);
    peers.erase(found);
    if (peer.registrationTimer) {
        peer.registrationTimer->cancel();
    }
    if (peer.kind == PeerConnection::Kind::Plugin) {
        delivery.Deliver(deck.PluginDisconnected(peer.context));
    } else if (peer.kind == PeerConnection::Kind::Inspector) {
        delivery.Deliver(deck.InspectorClosed(peer.context));
    } else if (peer.proof == PeerConnection::Proof::Challenged) {
        std::error_code error;
        auto connection = server.get_con_from_hdl(handle, error);
        if (connection && connection->get_remote_close_code() == kTokenRefusedCode) {
            // A tab of a deck started before with another token: it does not
            // take this deck's proof for its own and says what to do.
            refusals.Refused(
                "A page holds a token that is not this deck's: it did not take the deck's proof, "
                "and says to open the address printed at start.");
        }
    }
}

void PeerAdmission::Received(ConnectionHandle handle, const WebSocketServer::message_ptr& message) {
    auto found = peers.find(handle);
    if (found == peers.end() || message->get_opcode() != websocketpp::frame::opcode::text) {
        return;
    }
    PeerConnection& peer = found->second;
    const std::string& text = message->get_payload();
    switch (peer.kind) {
        case PeerConnection::Kind::Unregistered:
            Admit(handle, peer, text);
            break;
        case PeerConnection::Kind::Plugin:
            delivery.Deliver(deck.FromPlugin(text));
            break;
        case PeerConnection::Kind::Inspector:
            delivery.Deliver(deck.FromInspector(peer.context, text));
            break;
        case PeerConnection::Kind::Page:
            delivery.Deliver(deck.FromPage(text));
            break;
    }
}

// A page begins by asking the deck to prove that it holds the page's
// token; the plugin, on "/", begins by registering.
void PeerAdmission::Admit(ConnectionHandle handle, PeerConnection& peer, const std::string& text) {
    const nlohmann::json message =
        ParseWithinDepth(text, kMaximumMessageDepth).value_or(nlohmann::json());
    using Proof = PeerConnection::Proof;
    if (peer.proof == Proof::Challenged) {
        CheckProof(handle, peer, message);
        return;
    }
    if (peer.proof == Proof::None && ReadStringMember(message, "event", "") == "deckChallenge") {
        if (auto answer = handshake.AnswerChallenge(message, port, peer.deckPage ? "/ui" : "/")) {
            peer.proof = Proof::Challenged;
            peer.expectedProof = std::move(answer->expectedProof);
            peer.resumed = answer->resumed;
            delivery.Send(handle, peer, std::move(answer->reply));
            return;
        }
    } else if (!peer.deckPage) {
        Register(handle, peer, message);
        return;
    }
    refusals.Refused("Refused a page whose first message was not a valid challenge.");
    Refuse(handle, "challenge refused");
}

void PeerAdmission::CheckProof(ConnectionHandle handle, PeerConnection& peer,
                               const nlohmann::json& message) {
    const bool proven = PageHandshake::IsProof(message, peer.expectedProof);
    peer.expectedProof.clear();
    if (!proven) {
        peer.proof = PeerConnection::Proof::None;
        refusals.Refused(
            "Refused a page whose token is not this deck's; it was told to open the address "
            "printed at start.");
        std::error_code error;
        server.close(handle, kTokenRefusedCode, "token refused", error);
        return;
    }
    peer.proof = PeerConnection::Proof::Proven;
    delivery.Send(handle, peer, handshake.Accepted(peer.resumed, peer.deckPage));
    if (peer.deckPage) {
        peer.kind = PeerConnection::Kind::Page;
        if (peer.registrationTimer) {
            peer.registrationTimer->cancel();
        }
        delivery.Send(
            handle, peer,
            deck.PageSnapshot().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// The first message on "/" after any proof says who is calling. The plugin
// must give the identifier the deck started it with, send no Origin (it is
// no browser) and be the very process the deck started: the identifier
// alone is no proof, as every user can read it on the plugin's command
// line. A settings page must have proved that it holds the page's token and
// name a key that exists.
void PeerAdmission::Register(ConnectionHandle handle, PeerConnection& peer,
                             const nlohmann::json& message) {
    const std::string event = ReadStringMember(message, "event", "");
    const std::string uuid = ReadStringMember(message, "uuid", "");
    const bool claimsPlugin = event == host_events::kPluginRegisterEvent && !peer.hasOrigin &&
                              deck.AcceptsPluginRegistration(uuid);
    if (claimsPlugin && IsStartedPlugin(handle)) {
        // An earlier instance's connection that has not closed yet is
        // ended: one plugin speaks for the deck at a time.
        for (auto& [otherHandle, other] : peers) {
            if (other.kind == PeerConnection::Kind::Plugin) {
                other.kind = PeerConnection::Kind::Unregistered;
                Refuse(otherHandle, "replaced by a newer plugin instance");
            }
        }
        peer.kind = PeerConnection::Kind::Plugin;
        peer.context = uuid;
        server.get_con_from_hdl(handle)->set_max_message_size(kPluginMessageBytes);
        delivery.Deliver(deck.PluginRegistered(uuid));
    } else if (claimsPlugin) {
        refusals.Refused("Refused a plugin registration from a process the deck did not start.");
        Refuse(handle, "registration refused");
    } else if (event == host_events::kInspectorRegisterEvent &&
               peer.proof == PeerConnection::Proof::Proven && deck.HasKey(uuid)) {
        peer.kind = PeerConnection::Kind::Inspector;
        peer.context = uuid;
        server.get_con_from_hdl(handle)->set_max_message_size(kInspectorMessageBytes);
        delivery.Deliver(deck.InspectorOpened(uuid));
    } else {
        refusals.Refused("Refused a connection whose first message was not a valid registration.");
        Refuse(handle, "registration refused");
    }
    // Registered or refused, the connection has had its one chance.
    if (peer.registrationTimer) {
        peer.registrationTimer->cancel();
    }
}

bool PeerAdmission::IsStartedPlugin(ConnectionHandle handle) {
    std::error_code error;
    auto connection = server.get_con_from_hdl(handle, error);
    if (error) return false;
    auto& socket = connection->get_raw_socket();
    const auto client = socket.remote_endpoint(error);
    if (error) return false;
    const auto own = socket.local_endpoint(error);
    if (error) return false;
    return IsClientSocketOf(deck.PluginProcessId(), client, own);
}

void PeerAdmission::Refuse(ConnectionHandle handle, const std::string& reason) {
    std::error_code error;
    server.close(handle, websocketpp::close::status::policy_violation, reason, error);
}

std::size_t PeerAdmission::Unregistered() const {
    return static_cast<std::size_t>(
        std::count_if(peers.begin(), peers.end(), [](const auto& entry) {
            return entry.second.kind == PeerConnection::Kind::Unregistered && !entry.second.dropped;
        }));
}

void PeerAdmission::EndOldestUnregistered() {
    auto oldest = peers.end();
    for (auto entry = peers.begin(); entry != peers.end(); ++entry) {
        const PeerConnection& peer = entry->second;
        if (peer.kind == PeerConnection::Kind::Unregistered && !peer.dropped &&
            (oldest == peers.end() || peer.opened < oldest->second.opened)) {
            oldest = entry;
        }
    }
    if (oldest != peers.end()) {
        delivery.Drop(oldest->first, oldest->second);
    }
}
