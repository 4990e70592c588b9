/*
 * Connects the websocketpp endpoint to the parts that do the work: the constructor installs the
 * handlers, `Listen` opens the port, and from then on the event loop drives everything. WebSocket
 * events go to `admission`, while plain HTTP requests are answered here from `files`. `Listen`
 * must precede any request, because `files` is empty until the port is known.
 */
#include "DeckServer.h"

namespace {

/// Messages from peers that have not registered, and from deck pages; the
/// plugin and the settings pages may send more once they have registered.
constexpr std::size_t kOtherMessageBytes = 64 * 1024;
/// The deck serves GET only; a request body has nothing to say.
constexpr std::size_t kRequestBodyBytes = 4096;

}  // namespace

DeckServer::DeckServer(asio::io_context& io, Deck& deck, PageToken pageToken, std::string web,
                       std::string plugin)
    : token(std::move(pageToken)),
      webFolder(std::move(web)),
      pluginFolder(std::move(plugin)),
      delivery(server, peers, deck),
      admission(io, server, deck, token, peers, delivery),
      acceptor(io, server, admission, [this, &owner = deck](const std::string& text) {
          // Runs when the acceptor logs, not during construction, and sends the log line to the
          // open pages as well.
          Deliver(owner.Log("deck", text));
      }) {
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    // The endpoint uses the caller's `io` instead of one of its own, so its handlers run on the
    // thread that runs `io`. This must happen before listening.
    server.init_asio(&io);
    server.set_max_message_size(kOtherMessageBytes);
    server.set_max_http_body_size(kRequestBodyBytes);
    server.set_validate_handler(
        [this](ConnectionHandle handle) { return admission.Validate(handle); });
    server.set_http_handler([this](ConnectionHandle handle) { OnHttp(handle); });
    server.set_open_handler([this](ConnectionHandle handle) { admission.Opened(handle); });
    server.set_close_handler([this](ConnectionHandle handle) { admission.Closed(handle); });
    // websocketpp calls this instead of the close handler when a connection fails before it opens;
    // both endings get the same treatment.
    server.set_fail_handler([this](ConnectionHandle handle) { admission.Closed(handle); });
    server.set_message_handler(
        [this](ConnectionHandle handle, WebSocketServer::message_ptr message) {
            admission.Received(handle, message);
        });
}

std::uint16_t DeckServer::Listen(int requestedPort) {
    // A requested port of 0 is replaced by the real one here. `admission` and `files` need that
    // number, so accepting starts only after both have it.
    const std::uint16_t port = acceptor.Listen(requestedPort);
    admission.Listening(port);
    files.emplace(token, webFolder, pluginFolder, port);
    acceptor.Start();
    return port;
}

void DeckServer::Deliver(const Outbox& outbox) {
    delivery.Deliver(outbox);
}

void DeckServer::OnHttp(ConnectionHandle handle) {
    auto connection = server.get_con_from_hdl(handle);
    FileRequestHandler::Request request;
    request.method = connection->get_request().get_method();
    request.target = connection->get_resource();
    // An absent Host header arrives as an empty string.
    request.host = connection->get_request_header("Host");
    // Listen made the handler before the first connection could be accepted.
    FileRequestHandler::Reply reply = files->Answer(request);
    for (const auto& [name, value] : reply.headers) {
        connection->append_header(name, value);
    }
    connection->set_status(static_cast<websocketpp::http::status_code::value>(reply.status));
    connection->set_body(std::move(reply.body));
}

void DeckServer::Shutdown() {
    acceptor.Stop();
    std::error_code error;
    for (const auto& entry : peers) {
        // The overload with an error code does not throw, so a peer that is already closing cannot
        // keep the rest from being closed.
        server.close(entry.first, websocketpp::close::status::going_away, "deck closing", error);
    }
}
