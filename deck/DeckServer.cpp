#include "DeckServer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "HostEvents.h"
#include "JsonLimits.h"
#include "JsonMembers.h"
#include "PeerProcess.h"
#include "RequestPolicy.h"
#include "StaticFiles.h"

namespace {

// Each kind of peer may send messages up to its own size. Key pictures from
// the plugin are the largest thing anyone sends; settings come next.
constexpr std::size_t kPluginMessageBytes = 8 * 1024 * 1024;
constexpr std::size_t kInspectorMessageBytes = 1024 * 1024;
constexpr std::size_t kOtherMessageBytes = 64 * 1024;
/// The deck serves GET only; a request body has nothing to say.
constexpr std::size_t kRequestBodyBytes = 4096;

constexpr std::chrono::milliseconds kFirstAcceptDelay{10};
constexpr std::chrono::milliseconds kLongestAcceptDelay{1000};

std::string PathOf(const std::string& resource) {
    return resource.substr(0, resource.find_first_of("?#"));
}

/// Files of these kinds hold no state: the page's HTML, scripts, styles and
/// pictures, and the settings pages'. They load without the token, so a page
/// opened from the printed address can read the token from its address
/// before it asks for anything that does.
bool HoldsNoState(const std::string& file) {
    const std::string type = ContentTypeFor(file);
    for (const char* prefix : {"text/html", "text/javascript", "text/css", "image/", "font/"}) {
        if (type.compare(0, std::string(prefix).size(), prefix) == 0) return true;
    }
    return false;
}

bool HasExtension(const std::string& path) {
    auto slash = path.find_last_of('/');
    return path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}

/// Errors after which accepting again at once would fail again at once.
/// Asio reports system errors in its own category, not the standard one.
/// Marks a descriptor close-on-exec: Asio opens its sockets without the flag,
/// and the plugin and the simulator the deck starts must not inherit them.
void CloseOnExec(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFD);
    if (flags >= 0) fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

bool IsShortOfResources(const std::error_code& error) {
    if (error.category() != asio::system_category()) return false;
    const int code = error.value();
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

}  // namespace

DeckServer::DeckServer(asio::io_context& context, Deck& owner, PageToken pageToken, std::string web,
                       std::string plugin)
    : io(context),
      deck(owner),
      token(std::move(pageToken)),
      webFolder(std::move(web)),
      pluginFolder(std::move(plugin)),
      framer(false, true, std::make_shared<websocketpp::config::asio::con_msg_manager_type>(),
             framerRandom),
      acceptTimer(context),
      refusals(context, [this](const std::string& text) { Deliver(deck.Log("deck", text)); }) {
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio(&io);
    // A deck started again on the same port must not wait for the kernel to
    // forget the connections of the one before.
    server.set_reuse_addr(true);
    server.set_tcp_pre_bind_handler([](const auto& acceptor) {
        CloseOnExec(acceptor->native_handle());
        return std::error_code();
    });
    server.set_max_message_size(kOtherMessageBytes);
    server.set_max_http_body_size(kRequestBodyBytes);
    server.set_validate_handler([this](Handle handle) { return OnValidate(handle); });
    server.set_http_handler([this](Handle handle) { OnHttp(handle); });
    server.set_open_handler([this](Handle handle) { OnOpen(handle); });
    server.set_close_handler([this](Handle handle) { OnClose(handle); });
    server.set_fail_handler([this](Handle handle) { OnClose(handle); });
    server.set_message_handler(
        [this](Handle handle, Server::message_ptr message) { OnMessage(handle, message); });
}

std::uint16_t DeckServer::Listen(int requestedPort) {
    std::error_code error;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                     static_cast<std::uint16_t>(requestedPort));
    server.listen(endpoint, error);
    if (error) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(requestedPort) +
                                 ": " + error.message());
    }
    port = server.get_local_endpoint(error).port();
    if (error) {
        throw std::runtime_error("cannot read the listening port: " + error.message());
    }
    Accept();
    return port;
}

// ---- Accepting ---------------------------------------------------------------
//
// The deck runs its own accept loop instead of websocketpp's, which accepts
// again at once after any failure: out of descriptors, the waiting connection
// stays queued, every accept fails, and the loop spins.

void DeckServer::Accept() {
    if (!server.is_listening()) {
        return;
    }
    Server::connection_ptr connection = server.get_connection();
    std::error_code error;
    server.async_accept(
        std::static_pointer_cast<Server::transport_con_type>(connection),
        [this, connection](const std::error_code& result) { Accepted(connection, result); }, error);
    if (error) {
        connection->terminate(error);
    }
}

void DeckServer::Accepted(const Server::connection_ptr& connection, const std::error_code& error) {
    if (!error) {
        // Children are started on this thread too, so none can start in between.
        CloseOnExec(connection->get_raw_socket().native_handle());
        acceptDelay = std::chrono::milliseconds(0);
        shortOfDescriptorsReported = false;
        // The oldest waiting connection makes room: a client that speaks
        // promptly always gets its turn, and one that never speaks holds its
        // place only until enough others have come.
        if (PendingHandshakes() >= kMaximumPendingHandshakes) {
            EndOldestPending();
        }
        handshaking.push_back(connection);
        connection->start();
        Accept();
        return;
    }
    connection->terminate(error);
    if (error == asio::error::operation_aborted || !server.is_listening()) {
        return;
    }
    if (IsShortOfResources(error) && !shortOfDescriptorsReported) {
        shortOfDescriptorsReported = true;
        Deliver(deck.Log("deck", "ERROR: cannot take new connections (" + error.message() +
                                     "); they wait until some close."));
    }
    acceptDelay = std::clamp(acceptDelay * 2, kFirstAcceptDelay, kLongestAcceptDelay);
    acceptTimer.expires_after(acceptDelay);
    acceptTimer.async_wait([this](const std::error_code& waited) {
        if (!waited) Accept();
    });
}

// Connections that have not finished their HTTP handshake, and WebSocket
// connections that have not said who they are yet.
std::size_t DeckServer::PendingHandshakes() {
    handshaking.erase(std::remove_if(handshaking.begin(), handshaking.end(),
                                     [](const auto& weak) {
                                         auto connection = weak.lock();
                                         return !connection ||
                                                connection->get_state() !=
                                                    websocketpp::session::state::connecting;
                                     }),
                      handshaking.end());
    const auto unregistered = std::count_if(peers.begin(), peers.end(), [](const auto& entry) {
        return entry.second.kind == Peer::Unregistered && !entry.second.dropped;
    });
    return handshaking.size() + static_cast<std::size_t>(unregistered);
}

void DeckServer::EndOldestPending() {
    std::error_code error;
    if (!handshaking.empty()) {
        if (auto oldest = handshaking.front().lock()) {
            oldest->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
        }
        handshaking.erase(handshaking.begin());
        return;
    }
    auto oldest = peers.end();
    for (auto entry = peers.begin(); entry != peers.end(); ++entry) {
        const PeerInfo& peer = entry->second;
        if (peer.kind == Peer::Unregistered && !peer.dropped &&
            (oldest == peers.end() || peer.opened < oldest->second.opened)) {
            oldest = entry;
        }
    }
    if (oldest != peers.end()) {
        Drop(oldest->first, oldest->second);
    }
}

// ---- Requests ------------------------------------------------------------------

bool DeckServer::OnValidate(Handle handle) {
    auto connection = server.get_con_from_hdl(handle);
    const std::string host = connection->get_request_header("Host");
    const std::string origin = connection->get_request_header("Origin");
    const std::string resource = connection->get_resource();
    const std::string path = PathOf(resource);
    PeerInfo peer;
    peer.hasOrigin = !origin.empty();
    peer.carriesToken = token.IsCarriedBy(resource);
    // Without the token only the plugin may come in: on "/", as a program
    // rather than a page (no Origin). It proves itself when it registers.
    // A deck page of the deck's own origin with a token that is not this
    // deck's (one started since with a new token) comes in only to be told.
    const bool ownPageRefused = path == "/ui" && !peer.carriesToken && peer.hasOrigin;
    const bool mayComeIn = peer.carriesToken || (path == "/" && !peer.hasOrigin) || ownPageRefused;
    // Frames are shared between peers, so all must read the same framing:
    // version 13, which every browser since 2012 speaks.
    const bool currentVersion = connection->get_request_header("Sec-WebSocket-Version") == "13";
    if (!MayUpgrade(host, origin, peer.hasOrigin, port) || (path != "/" && path != "/ui") ||
        !mayComeIn || !currentVersion) {
        connection->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    peer.kind = ownPageRefused ? Peer::Refused : path == "/ui" ? Peer::Page : Peer::Unregistered;
    peer.opened = ++connectionsOpened;
    peers[handle] = std::move(peer);
    return true;
}

void DeckServer::OnHttp(Handle handle) {
    auto connection = server.get_con_from_hdl(handle);
    connection->append_header("X-Content-Type-Options", "nosniff");
    connection->append_header("Cache-Control", "no-cache");
    connection->append_header("Referrer-Policy", "no-referrer");
    auto answer = [&](websocketpp::http::status_code::value status, const std::string& text) {
        connection->set_status(status);
        connection->append_header("Content-Type", "text/plain; charset=utf-8");
        connection->set_body(text + "\n");
    };
    if (!IsOwnHost(connection->get_request_header("Host"), port)) {
        answer(websocketpp::http::status_code::forbidden, "Forbidden: this is not my address.");
        return;
    }
    const std::string resource = connection->get_resource();
    if (connection->get_request().get_method() != "GET") {
        answer(websocketpp::http::status_code::method_not_allowed, "Only GET is served here.");
        return;
    }
    std::string path = PathOf(resource);
    std::optional<std::string> file;
    bool ownPage = false;
    const std::string pluginPrefix = "/plugin/";
    if (path.compare(0, pluginPrefix.size(), pluginPrefix) == 0) {
        const std::string inside = path.substr(pluginPrefix.size() - 1);
        file = ResolveStaticFile(pluginFolder, inside);
        // Manifests name images without an extension; the host picks the file.
        if (!file && !HasExtension(inside)) {
            for (const char* suffix : {"@2x.png", ".png", ".svg"}) {
                file = ResolveStaticFile(pluginFolder, inside + suffix);
                if (file) break;
            }
        }
    } else {
        file = ResolveStaticFile(webFolder, path == "/" ? "/index.html" : path);
        ownPage = true;
    }
    if (file && !HoldsNoState(*file) && !token.IsCarriedBy(resource)) {
        answer(websocketpp::http::status_code::forbidden,
               "Forbidden: open the address vorlane-deck printed when it started; it carries "
               "the key to this page.");
        return;
    }
    FileContent content = file ? ReadStaticFile(*file) : FileContent();
    if (content.outcome == FileContent::Outcome::Busy) {
        connection->append_header("Retry-After", "1");
        answer(websocketpp::http::status_code::service_unavailable,
               "The deck is short of resources; try again in a moment.");
        return;
    }
    if (content.outcome != FileContent::Outcome::Read) {
        answer(websocketpp::http::status_code::not_found, "Not found.");
        return;
    }
    const std::string sockets =
        "ws://127.0.0.1:" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
    if (ownPage) {
        connection->append_header(
            "Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; connect-src 'self' " + sockets +
                "; frame-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    } else {
        // Settings pages belong to the plugin and may be written any way the
        // host allows; they are only kept from being framed by other sites.
        connection->append_header("Content-Security-Policy", "frame-ancestors 'self'");
    }
    connection->set_status(websocketpp::http::status_code::ok);
    connection->append_header("Content-Type", ContentTypeFor(*file));
    connection->set_body(std::move(content.bytes));
}

// ---- Peers ---------------------------------------------------------------------

void DeckServer::OnOpen(Handle handle) {
    auto found = peers.find(handle);
    if (found == peers.end()) {
        return;
    }
    PeerInfo& peer = found->second;
    if (peer.kind == Peer::Refused) {
        refusals.Refused(
            "Refused a deck page whose token is not this deck's; it was told to open the "
            "address printed at start.");
        std::error_code error;
        server.close(handle, kTokenRefusedCode, "token refused", error);
        return;
    }
    if (peer.kind == Peer::Page) {
        SendFrame(handle, peer,
                  FrameOf(deck.PageSnapshot().dump(-1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace)));
        return;
    }
    peer.registrationTimer = std::make_shared<asio::steady_timer>(io, kRegistrationTimeout);
    peer.registrationTimer->async_wait([this, handle](const std::error_code& error) {
        if (!error) RegistrationTimedOut(handle);
    });
}

void DeckServer::RegistrationTimedOut(Handle handle) {
    auto found = peers.find(handle);
    if (found == peers.end() || found->second.kind != Peer::Unregistered) {
        return;
    }
    refusals.Refused("Closed a connection that did not register within " +
                     std::to_string(kRegistrationTimeout.count()) + " s.");
    // A peer this quiet would not answer a polite close either.
    Drop(handle, found->second);
}

void DeckServer::OnClose(Handle handle) {
    auto found = peers.find(handle);
    if (found == peers.end()) {
        return;
    }
    PeerInfo peer = std::move(found->second);
    peers.erase(found);
    if (peer.registrationTimer) {
        peer.registrationTimer->cancel();
    }
    if (peer.kind == Peer::Plugin) {
        Deliver(deck.PluginDisconnected(peer.context));
    } else if (peer.kind == Peer::Inspector) {
        Deliver(deck.InspectorClosed(peer.context));
    }
}

void DeckServer::OnMessage(Handle handle, Server::message_ptr message) {
    auto found = peers.find(handle);
    if (found == peers.end() || message->get_opcode() != websocketpp::frame::opcode::text) {
        return;
    }
    PeerInfo& peer = found->second;
    const std::string& text = message->get_payload();
    switch (peer.kind) {
        case Peer::Unregistered:
            Register(handle, peer, text);
            break;
        case Peer::Plugin:
            Deliver(deck.FromPlugin(text));
            break;
        case Peer::Inspector:
            Deliver(deck.FromInspector(peer.context, text));
            break;
        case Peer::Page:
            Deliver(deck.FromPage(text));
            break;
        case Peer::Refused:
            break;
    }
}

// The first message on "/" says who is calling. The plugin must give the
// identifier the deck started it with, send no Origin (it is no browser) and
// be the very process the deck started: the identifier alone is no proof, as
// every user can read it on the plugin's command line. A settings page must
// carry the page's token and name a key that exists.
void DeckServer::Register(Handle handle, PeerInfo& peer, const std::string& text) {
    const nlohmann::json message =
        ParseWithinDepth(text, kMaximumMessageDepth).value_or(nlohmann::json());
    const std::string event = ReadStringMember(message, "event", "");
    const std::string uuid = ReadStringMember(message, "uuid", "");
    const bool claimsPlugin = event == host_events::kPluginRegisterEvent && !peer.hasOrigin &&
                              deck.AcceptsPluginRegistration(uuid);
    if (claimsPlugin && IsStartedPlugin(handle)) {
        // An earlier instance's connection that has not closed yet is
        // ended: one plugin speaks for the deck at a time.
        for (auto& [otherHandle, other] : peers) {
            if (other.kind == Peer::Plugin) {
                other.kind = Peer::Unregistered;
                Refuse(otherHandle, "replaced by a newer plugin instance");
            }
        }
        peer.kind = Peer::Plugin;
        peer.context = uuid;
        server.get_con_from_hdl(handle)->set_max_message_size(kPluginMessageBytes);
        Deliver(deck.PluginRegistered(uuid));
    } else if (claimsPlugin) {
        refusals.Refused("Refused a plugin registration from a process the deck did not start.");
        Refuse(handle, "registration refused");
    } else if (event == host_events::kInspectorRegisterEvent && peer.carriesToken &&
               deck.HasKey(uuid)) {
        peer.kind = Peer::Inspector;
        peer.context = uuid;
        server.get_con_from_hdl(handle)->set_max_message_size(kInspectorMessageBytes);
        Deliver(deck.InspectorOpened(uuid));
    } else {
        refusals.Refused("Refused a connection whose first message was not a valid registration.");
        Refuse(handle, "registration refused");
    }
    // Registered or refused, the connection has had its one chance.
    if (peer.registrationTimer) {
        peer.registrationTimer->cancel();
    }
}

bool DeckServer::IsStartedPlugin(Handle handle) {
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

void DeckServer::Deliver(const Outbox& outbox) {
    std::size_t droppedPages = 0;
    std::size_t droppedOthers = 0;
    for (const auto& outgoing : outbox) {
        const Frame frame = FrameOf(
            outgoing.message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        for (auto& [handle, peer] : peers) {
            bool wanted = false;
            switch (outgoing.to) {
                case Outgoing::To::Plugin:
                    wanted = peer.kind == Peer::Plugin;
                    break;
                case Outgoing::To::Inspectors:
                    wanted = peer.kind == Peer::Inspector && peer.context == outgoing.context;
                    break;
                case Outgoing::To::Pages:
                    wanted = peer.kind == Peer::Page;
                    break;
            }
            if (wanted && !SendFrame(handle, peer, frame)) {
                ++(peer.kind == Peer::Page ? droppedPages : droppedOthers);
            }
        }
    }
    const std::string limit = std::to_string(kMaximumQueuedBytes >> 20) + " MiB";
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

DeckServer::Frame DeckServer::FrameOf(std::string text) {
    auto message = std::make_shared<websocketpp::config::asio::message_type>(
        nullptr, websocketpp::frame::opcode::text, 0);
    message->get_raw_payload() = std::move(text);
    auto frame = std::make_shared<websocketpp::config::asio::message_type>(nullptr);
    if (framer.prepare_data_frame(message, frame)) {
        return nullptr;
    }
    return frame;
}

bool DeckServer::SendFrame(Handle handle, PeerInfo& peer, const Frame& frame) {
    if (peer.dropped || !frame) {
        return true;
    }
    std::error_code error;
    auto connection = server.get_con_from_hdl(handle, error);
    if (error) {
        return true;
    }
    if (connection->get_buffered_amount() > kMaximumQueuedBytes) {
        Drop(handle, peer);
        return false;
    }
    connection->send(frame);
    return true;
}

void DeckServer::Drop(Handle handle, PeerInfo& peer) {
    // Closing politely would queue a close frame behind everything the peer
    // does not read. Shutting the socket down fails the pending read and
    // write at once, and websocketpp then ends the connection as usual.
    peer.dropped = true;
    std::error_code error;
    if (auto connection = server.get_con_from_hdl(handle, error)) {
        connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
    }
}

void DeckServer::Refuse(Handle handle, const std::string& reason) {
    std::error_code error;
    server.close(handle, websocketpp::close::status::policy_violation, reason, error);
}

void DeckServer::Shutdown() {
    std::error_code error;
    server.stop_listening(error);
    acceptTimer.cancel();
    for (const auto& entry : peers) {
        server.close(entry.first, websocketpp::close::status::going_away, "deck closing", error);
    }
}
