#include "DeckServer.h"

#include <fstream>
#include <sstream>

#include "HostEvents.h"
#include "RequestPolicy.h"
#include "StaticFiles.h"

namespace {

std::string PathOf(const std::string& resource) {
    return resource.substr(0, resource.find_first_of("?#"));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool HasExtension(const std::string& path) {
    auto slash = path.find_last_of('/');
    return path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}

}  // namespace

DeckServer::DeckServer(asio::io_context& io, Deck& owner, std::string web, std::string plugin)
    : deck(owner), webFolder(std::move(web)), pluginFolder(std::move(plugin)) {
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio(&io);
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
    server.start_accept(error);
    if (error) {
        throw std::runtime_error("cannot accept connections: " + error.message());
    }
    return port;
}

bool DeckServer::OnValidate(Handle handle) {
    auto connection = server.get_con_from_hdl(handle);
    const std::string host = connection->get_request_header("Host");
    const std::string origin = connection->get_request_header("Origin");
    const std::string path = PathOf(connection->get_resource());
    if (!MayUpgrade(host, origin, !origin.empty(), port) || (path != "/" && path != "/ui")) {
        connection->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    PeerInfo peer;
    peer.kind = path == "/ui" ? Peer::Page : Peer::Unregistered;
    peer.hasOrigin = !origin.empty();
    peers[handle] = peer;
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
    if (connection->get_request().get_method() != "GET") {
        answer(websocketpp::http::status_code::method_not_allowed, "Only GET is served here.");
        return;
    }
    std::string path = PathOf(connection->get_resource());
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
    std::optional<std::string> content = file ? ReadWholeFile(*file) : std::nullopt;
    if (!content) {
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
    connection->set_body(*content);
}

void DeckServer::OnOpen(Handle handle) {
    auto peer = peers.find(handle);
    if (peer != peers.end() && peer->second.kind == Peer::Page) {
        SendText(handle, deck.PageSnapshot().dump());
    }
}

void DeckServer::OnClose(Handle handle) {
    auto found = peers.find(handle);
    if (found == peers.end()) {
        return;
    }
    PeerInfo peer = found->second;
    peers.erase(found);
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
    }
}

// The first message on "/" says who is calling. The plugin must give the
// identifier the deck started it with and, being no browser, sends no Origin;
// a settings page must name a key that exists.
void DeckServer::Register(Handle handle, PeerInfo& peer, const std::string& text) {
    nlohmann::json message;
    try {
        message = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
    }
    std::string event, uuid;
    if (message.is_object()) {
        if (auto member = message.find("event"); member != message.end() && member->is_string())
            event = member->get<std::string>();
        if (auto member = message.find("uuid"); member != message.end() && member->is_string())
            uuid = member->get<std::string>();
    }
    if (event == host_events::kPluginRegisterEvent && !peer.hasOrigin &&
        deck.AcceptsPluginRegistration(uuid)) {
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
        Deliver(deck.PluginRegistered(uuid));
    } else if (event == host_events::kInspectorRegisterEvent && deck.HasKey(uuid)) {
        peer.kind = Peer::Inspector;
        peer.context = uuid;
        Deliver(deck.InspectorOpened(uuid));
    } else {
        Deliver(deck.Log("deck",
                         "Refused a connection whose first message was not a valid registration."));
        Refuse(handle, "registration refused");
    }
}

void DeckServer::Deliver(const Outbox& outbox) {
    for (const auto& outgoing : outbox) {
        const std::string text =
            outgoing.message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        for (const auto& [handle, peer] : peers) {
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
            if (wanted) {
                SendText(handle, text);
            }
        }
    }
}

void DeckServer::SendText(Handle handle, const std::string& text) {
    std::error_code error;
    server.send(handle, text, websocketpp::frame::opcode::text, error);
}

void DeckServer::Refuse(Handle handle, const std::string& reason) {
    std::error_code error;
    server.close(handle, websocketpp::close::status::policy_violation, reason, error);
}

void DeckServer::Shutdown() {
    std::error_code error;
    server.stop_listening(error);
    for (const auto& entry : peers) {
        server.close(entry.first, websocketpp::close::status::going_away, "deck closing", error);
    }
}
