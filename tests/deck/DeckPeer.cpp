/*
 * Connects to the deck over a WebSocket as a page or inspector would, and keeps every message it
 * receives so that tests can look back or wait for one. A background thread runs the client and
 * its handlers, which store what arrives under the mutex and signal `changed`; the test's thread
 * sleeps on that condition in the Wait methods. With a key, the constructor also goes through the
 * challenge and proof before it returns, and those replies are kept apart from the messages tests
 * see. The free functions at the end read echoed plugin events out of log lines, compute the
 * handshake's proofs and send raw HTTP requests.
 */
#include "DeckPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// Uses the running deck's own port, and its token as the key, so the peer is already accepted when
// the constructor returns.
DeckPeer::DeckPeer(const DeckProcess& deck, const std::string& path,
                   std::optional<std::string> origin)
    : DeckPeer(deck.Port(), path, std::move(origin), deck.Token()) {}

DeckPeer::DeckPeer(int port, const std::string& path, std::optional<std::string> origin,
                   const std::string& key, const std::string& keyKind) {
    // Set before the network thread exists, because the message handler reads it to choose a list.
    // With an empty key there is no handshake, and everything received goes straight to
    // `messages`.
    proving = !key.empty();
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    client.set_open_handler([this](websocketpp::connection_hdl) {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    });
    // Serves both a close and a failed connection attempt, so a failure wakes the constructor's
    // wait at once instead of letting it run to the timeout.
    auto ended = [this](websocketpp::connection_hdl ending) {
        std::error_code error;
        auto connection = client.get_con_from_hdl(ending, error);
        std::lock_guard lock(mutex);
        if (connection) closeCode = connection->get_remote_close_code();
        closed = true;
        changed.notify_all();
    };
    client.set_close_handler(ended);
    client.set_fail_handler(ended);
    client.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
        // With exceptions turned off, a text that is not JSON becomes a discarded value and is
        // stored like any other, rather than throwing on the network thread.
        nlohmann::json parsed = nlohmann::json::parse(message->get_payload(), nullptr, false);
        std::lock_guard lock(mutex);
        if (proving) {
            // What follows the deck's word that it let this peer in is the peer's to see.
            proving = !(parsed.is_object() && parsed.value("event", "") == "pageAccepted");
            handshakeMessages.push_back(parsed);
        } else {
            messages.push_back(parsed);
        }
        changed.notify_all();
    });
    std::error_code error;
    const std::string address = "ws://127.0.0.1:" + std::to_string(port) + path;
    auto connection = client.get_connection(address, error);
    if (error) {
        throw std::runtime_error("bad address " + address);
    }
    // No origin given means the deck's own address, an empty string means that no Origin header is
    // sent, and any other text is sent as it is.
    const std::string header = origin.value_or("http://127.0.0.1:" + std::to_string(port));
    if (!header.empty()) {
        connection->append_header("Origin", header);
    }
    handle = connection->get_handle();
    client.connect(connection);
    thread = std::thread([this] { client.run(); });
    std::unique_lock lock(mutex);
    // `open` stays true after a close, so a deck that accepts and then closes at once still counts
    // as connected here.
    if (!changed.wait_for(lock, kTimeout, [this] { return open || closed; }) || !open) {
        // The mutex is released before the join, since a handler on that thread may be waiting for
        // it. The join has to come before the throw: the destructor does not run for a constructor
        // that throws, and destroying a joinable std::thread ends the program.
        lock.unlock();
        client.stop();
        thread.join();
        throw std::runtime_error("could not connect to " + address);
    }
    // Prove waits for replies and takes the mutex itself, so it must not be held here.
    lock.unlock();
    if (!key.empty()) {
        try {
            Prove(port, path, key, keyKind);
        } catch (...) {
            client.stop();
            thread.join();
            throw;
        }
    }
}

std::optional<nlohmann::json> DeckPeer::NextHandshakeMessage() {
    std::unique_lock lock(mutex);
    // A close also ends the wait, so a peer the deck turns away learns it without sitting out the
    // timeout. Messages that came before the close are still handed out, in order.
    changed.wait_for(lock, kTimeout, [this] { return !handshakeMessages.empty() || closed; });
    if (handshakeMessages.empty()) return std::nullopt;
    nlohmann::json next = handshakeMessages.front();
    handshakeMessages.erase(handshakeMessages.begin());
    return next;
}

// Runs the exchange in its fixed order: the peer's nonce goes out, the deck's proof and nonce come
// back, the peer sends its own proof, and the deck accepts. It throws at the first step that
// fails.
void DeckPeer::Prove(int port, const std::string& path, const std::string& key,
                     const std::string& keyKind) {
    const std::string pageNonce = RandomNonce();
    Send({{"event", "deckChallenge"}, {"key", keyKind}, {"pageNonce", pageNonce}});
    const auto proof = NextHandshakeMessage();
    if (!proof || !proof->is_object() || proof->value("event", "") != "deckProof") {
        throw std::runtime_error("the deck did not answer the challenge");
    }
    const std::string deckNonce = proof->value("deckNonce", "");
    // Both proofs cover the same port, path and nonces and differ in the role, so the deck's proof
    // sent back would not match the page's.
    if (proof->value("proof", "") !=
        HandshakeProof(key, "deck", port, path, pageNonce, deckNonce)) {
        throw std::runtime_error("the deck's proof does not hold");
    }
    Send({{"event", "pageProof"},
          {"proof", HandshakeProof(key, "page", port, path, pageNonce, deckNonce)}});
    const auto accepted = NextHandshakeMessage();
    if (!accepted || !accepted->is_object() || accepted->value("event", "") != "pageAccepted") {
        throw std::runtime_error("the deck did not accept the proof");
    }
    std::lock_guard lock(mutex);
    // Either value is an empty string when the deck's reply does not carry it.
    resumeKey = accepted->value("resumeKey", "");
    givenToken = accepted->value("token", "");
}

std::string DeckPeer::ResumeKey() const {
    std::lock_guard lock(mutex);
    return resumeKey;
}

std::string DeckPeer::GivenToken() const {
    std::lock_guard lock(mutex);
    return givenToken;
}

DeckPeer::~DeckPeer() {
    std::error_code error;
    // The error is ignored because the connection may already be gone. Otherwise the network
    // thread is given up to five seconds to finish the closing handshake before it is stopped.
    client.close(handle, websocketpp::close::status::normal, "", error);
    {
        // The inner block releases the mutex before the join, for the same reason as in the
        // constructor.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [this] { return closed; });
    }
    client.stop();
    thread.join();
}

void DeckPeer::Send(const nlohmann::json& message) {
    SendText(message.dump());
}

// Only begins the close; WaitForClose tells when it is done, and CloseCode then gives the code the
// deck sent.
void DeckPeer::Close(std::uint16_t code) {
    std::error_code error;
    client.close(handle, code, "", error);
}

void DeckPeer::SendText(const std::string& text) {
    std::error_code error;
    client.send(handle, text, websocketpp::frame::opcode::text, error);
    // A send that cannot be queued, as after a close, fails the test here instead of as a later
    // timeout.
    if (error) {
        throw std::runtime_error("send failed: " + error.message());
    }
}

// Returns a copy, since the network thread may append while the caller is still reading.
std::vector<nlohmann::json> DeckPeer::Messages() const {
    std::lock_guard lock(mutex);
    return messages;
}

std::size_t DeckPeer::Count() const {
    std::lock_guard lock(mutex);
    return messages.size();
}

std::optional<nlohmann::json> DeckPeer::WaitFor(const Predicate& predicate,
                                                std::chrono::milliseconds timeout) const {
    // Starts at the first message, so one that arrived before the call also satisfies it.
    return WaitForAfter(0, predicate, timeout);
}

std::optional<nlohmann::json> DeckPeer::WaitForAfter(std::size_t skip, const Predicate& predicate,
                                                     std::chrono::milliseconds timeout) const {
    auto index = WaitForIndex(skip, predicate, timeout);
    if (!index) return std::nullopt;
    // The mutex was free since the search ended, but messages are only ever appended here, so the
    // index still names the same one.
    std::lock_guard lock(mutex);
    return messages[*index];
}

// To see only the effects of an action, take Count() before it and pass that as `skip`: after 7
// messages the search begins at index 7, the next to arrive. The predicate runs with the mutex
// held, so it must not call this peer's own methods.
std::optional<std::size_t> DeckPeer::WaitForIndex(std::size_t skip, const Predicate& predicate,
                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    std::optional<std::size_t> found;
    changed.wait_for(lock, timeout, [&] {
        // Each wake searches again from `skip`, because several messages may have arrived since
        // the last look.
        for (std::size_t index = skip; index < messages.size(); ++index) {
            if (predicate(messages[index])) {
                found = index;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool DeckPeer::WaitForClose(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return closed; });
}

int DeckPeer::CloseCode() const {
    std::lock_guard lock(mutex);
    return closeCode;
}

// Finds a line whether it came live in a "log" message or in the history a "hello" carries, so
// lines logged before this peer connected count too. Any earlier match is enough; it does not wait
// for a new one.
bool DeckPeer::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    auto contains = [&](const nlohmann::json& line) {
        return line.is_object() && line.value("text", "").find(text) != std::string::npos;
    };
    return WaitFor(
               [&](const nlohmann::json& message) {
                   if (message.value("type", "") == "log") return contains(message["line"]);
                   if (message.value("type", "") == "hello") {
                       for (const auto& line : message["log"]) {
                           if (contains(line)) return true;
                       }
                   }
                   return false;
               },
               timeout)
        .has_value();
}

std::optional<int> DeckPeer::WaitForConnectedPlugin(std::size_t skip,
                                                    std::chrono::milliseconds timeout) const {
    auto found = WaitForAfter(
        skip,
        [](const nlohmann::json& message) {
            const std::string type = message.value("type", "");
            return (type == "plugin" || type == "hello") && message["plugin"]["connected"] == true;
        },
        timeout);
    if (!found) return std::nullopt;
    // A connected plugin reported without a pid gives 0, while an empty result means that none
    // connected in time.
    return (*found)["plugin"].value("pid", 0);
}

// Replays all messages in order, so the latest word on the key wins. A "hello" lists the keys row
// by row, five to a row: column 1 of row 2 is entry 2 * 5 + 1 = 11. The result is null if no
// message has mentioned the key.
nlohmann::json DeckPeer::KeyAt(int column, int row) const {
    nlohmann::json key;
    for (const auto& message : Messages()) {
        const std::string type = message.value("type", "");
        if (type == "hello") {
            key = message["keys"][static_cast<std::size_t>(row * 5 + column)];
        } else if (type == "key" && message["key"]["column"] == column &&
                   message["key"]["row"] == row) {
            key = message["key"];
        }
    }
    return key;
}

namespace {

std::vector<nlohmann::json> EventsIn(const std::vector<nlohmann::json>& messages) {
    std::vector<nlohmann::json> events;
    auto take = [&](const nlohmann::json& line) {
        const std::string text = line.value("text", "");
        // The plugin's log text is "event ", six characters, followed by the event as JSON; lines
        // from other sources are passed over even if they look the same.
        if (line.value("source", "") == "plugin" && text.rfind("event ", 0) == 0) {
            // A very long line is cut by the deck and no longer parses.
            auto event = nlohmann::json::parse(text.substr(6), nullptr, false);
            if (!event.is_discarded()) events.push_back(std::move(event));
        }
    };
    for (const auto& message : messages) {
        if (message.value("type", "") == "log") {
            take(message["line"]);
        } else if (message.value("type", "") == "hello") {
            for (const auto& line : message["log"]) take(line);
        }
    }
    return events;
}

}  // namespace

std::vector<nlohmann::json> EchoedEvents(const DeckPeer& page) {
    return EventsIn(page.Messages());
}

// Here `skip` counts echoed events, not messages, so take it from the size of EchoedEvents and not
// from Count().
std::optional<nlohmann::json> WaitForEchoedEvent(const DeckPeer& page,
                                                 const DeckPeer::Predicate& predicate,
                                                 std::size_t skip) {
    const auto deadline = std::chrono::steady_clock::now() + DeckPeer::kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto events = EchoedEvents(page);
        for (std::size_t index = skip; index < events.size(); ++index) {
            if (predicate(events[index])) return events[index];
        }
        // Sleeps until any new message arrives. One that slips in between the copy above and
        // Count() does not end this wait, so the 200 ms limit makes sure the events are read again
        // soon.
        page.WaitForAfter(
            page.Count(), [](const nlohmann::json&) { return true; },
            std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

std::string HandshakeProof(const std::string& key, const std::string& role, int port,
                           const std::string& path, const std::string& pageNonce,
                           const std::string& deckNonce) {
    // The fields are joined by line feeds in this fixed order, and both sides must build exactly
    // the same text for the proofs to agree.
    const std::string text =
        role + "\n" + std::to_string(port) + "\n" + path + "\n" + pageNonce + "\n" + deckNonce;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        // The high half of the byte comes first: 0xA7 gives "a7", and the 32 bytes of SHA-256 give
        // 64 lower-case digits.
        hex.push_back(kDigits[digest[index] >> 4]);
        hex.push_back(kDigits[digest[index] & 0xF]);
    }
    return hex;
}

std::string RandomNonce() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

// Returns whatever was received, or an empty string if connecting or sending failed.
std::string RawRequest(int port, const std::string& request) {
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return "";
    // A receive that stays silent for ten seconds fails, so a server that holds the connection
    // open cannot hang the test.
    timeval timeout{10, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A partial send counts as a failure.
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (;;) {
            ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
            // Zero means the other side closed, and a negative count an error or the timeout; what
            // came before is kept in each case.
            if (count <= 0) break;
            response.append(buffer, static_cast<std::size_t>(count));
            // An accepted upgrade keeps the connection open: the head is enough.
            if (response.rfind("HTTP/1.1 101", 0) == 0 &&
                response.find("\r\n\r\n") != std::string::npos) {
                break;
            }
        }
    }
    close(descriptor);
    return response;
}

int StatusOf(const std::string& response) {
    // "HTTP/1.1 101" is the shortest text accepted: the version and a space take 9 characters and
    // the code 3 more, 12 in all. Anything else gives 0, which is no HTTP status.
    if (response.size() < 12 || response.compare(0, 5, "HTTP/") != 0) return 0;
    return std::atoi(response.c_str() + 9);
}
