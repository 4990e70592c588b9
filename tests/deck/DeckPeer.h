#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "DeckProcess.h"

/// A WebSocket peer of the deck, as a browser page would be: the deck page on
/// "/ui", or a settings page on "/" (call `Send` with its registration).
///
/// Actors: the constructor connects with the deck's own Origin (or the one
/// given), starts a thread that runs the client's event loop and, given a
/// key, proves it as the page does once it has read the address the deck
/// printed: it asks the deck to prove that it holds the key, checks that
/// proof and answers with its own. Every text message received after that
/// is recorded. The test thread waits for messages with a deadline. The
/// destructor closes and joins. Thread-safe.
class DeckPeer {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;
    using Predicate = std::function<bool(const nlohmann::json&)>;
    static constexpr std::chrono::milliseconds kTimeout{20000};

    /// Connects to ws://127.0.0.1:port<path> and waits until open, then
    /// proves `key` (of `keyKind`, "page" for the token or "resume") unless
    /// it is empty; throws when it cannot connect or the deck does not
    /// prove itself or accept the proof. An empty origin sends no Origin header.
    DeckPeer(int port, const std::string& path, std::optional<std::string> origin,
             const std::string& key, const std::string& keyKind = "page");
    /// Connects to `deck` with its token.
    explicit DeckPeer(const DeckProcess& deck, const std::string& path = "/ui",
                      std::optional<std::string> origin = {});
    ~DeckPeer();

    DeckPeer(const DeckPeer&) = delete;
    DeckPeer& operator=(const DeckPeer&) = delete;

    void Send(const nlohmann::json& message);
    /// Closes the connection with `code`, as a page does that refuses the deck.
    void Close(std::uint16_t code);
    /// Sends `text` as it is, valid JSON or not.
    void SendText(const std::string& text);
    std::vector<nlohmann::json> Messages() const;
    /// The first message (from the start) that satisfies the predicate.
    std::optional<nlohmann::json> WaitFor(const Predicate& predicate,
                                          std::chrono::milliseconds timeout = kTimeout) const;
    /// The first message after the first `skip` ones that satisfies the predicate.
    std::optional<nlohmann::json> WaitForAfter(std::size_t skip, const Predicate& predicate,
                                               std::chrono::milliseconds timeout = kTimeout) const;
    /// Like WaitForAfter, but gives the position of the message found.
    std::optional<std::size_t> WaitForIndex(std::size_t skip, const Predicate& predicate,
                                            std::chrono::milliseconds timeout = kTimeout) const;
    bool WaitForClose(std::chrono::milliseconds timeout = kTimeout) const;
    /// The code the deck closed the connection with; 0 before it did.
    int CloseCode() const;
    /// What the deck gave this peer to come back with after a reload (on
    /// "/ui"), and the token it gave a peer that came back so.
    std::string ResumeKey() const;
    std::string GivenToken() const;
    std::size_t Count() const;

    // Helpers for the deck page's messages.
    /// A log line containing `text`, searched from the start.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = kTimeout) const;
    /// The id of a connected plugin process, from the page's greeting or a
    /// later plugin update (the plugin may connect before the page does).
    std::optional<int> WaitForConnectedPlugin(std::size_t skip = 0,
                                              std::chrono::milliseconds timeout = kTimeout) const;
    /// The page's view of the key at column, row after the latest update.
    nlohmann::json KeyAt(int column, int row) const;

private:
    void Prove(int port, const std::string& path, const std::string& key,
               const std::string& keyKind);
    /// The next handshake message, or nothing when the deck closed or was silent.
    std::optional<nlohmann::json> NextHandshakeMessage();

    Client client;
    websocketpp::connection_hdl handle;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<nlohmann::json> messages;
    /// What the deck sent while this peer was proving its key.
    std::vector<nlohmann::json> handshakeMessages;
    bool proving = false;
    std::string resumeKey;
    std::string givenToken;
    bool open = false;
    bool closed = false;
    int closeCode = 0;
    /// Runs the client's event loop.
    std::thread thread;
};

/// The plugin events the echo plugin reported in its log lines ("event {...}"),
/// in order, as the deck page saw them.
std::vector<nlohmann::json> EchoedEvents(const DeckPeer& page);
/// Waits until the echo plugin reports an event that satisfies the predicate;
/// searches the events after the first `skip` ones.
std::optional<nlohmann::json> WaitForEchoedEvent(const DeckPeer& page,
                                                 const DeckPeer::Predicate& predicate,
                                                 std::size_t skip = 0);

/// The proof one side of the handshake makes with `key`, computed here
/// apart from the deck: HMAC-SHA256 over the role, port, path and both
/// nonces, one per line, as 64 hex digits.
std::string HandshakeProof(const std::string& key, const std::string& role, int port,
                           const std::string& path, const std::string& pageNonce,
                           const std::string& deckNonce);
/// 64 random hex digits, a nonce as a page makes it.
std::string RandomNonce();

/// Sends one raw HTTP request to 127.0.0.1:port and returns the response
/// (status line, headers and body), "" when nothing came back.
std::string RawRequest(int port, const std::string& request);
/// The status code of a raw response, 0 when there is none.
int StatusOf(const std::string& response);
