#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "FileDescriptor.h"
#include "LineReader.h"
#include "RequestHandler.h"

/// One client of the simulated Vorlane, as the server sees it: the socket,
/// the bytes that have arrived, the reply on its way out and the client's own
/// selection. While a reply is pending (being written, or held back by an
/// injected delay) no further request of this client is read, which keeps
/// replies in order and memory bounded.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    Connection(files::FileDescriptor socket, int id);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Socket() const { return socket.Get(); }
    ConnectionState& State() { return state; }

    /// Reads what has arrived. False when the client has gone or the socket
    /// failed.
    bool Receive();

    /// The next complete request line; nothing when none is complete or a
    /// reply is still pending.
    std::optional<std::string> NextLine();
    /// True once the client sent a line beyond the length limit.
    bool LineTooLong() const { return reader.Overflowed(); }
    /// Bytes received that have not yet been handed out as lines.
    std::size_t UnreadBytes() const { return reader.Pending(); }

    /// Adds a reply to send now; takes it over.
    void Queue(std::string&& reply);
    /// Keeps a reply back until `releaseAt`.
    void Hold(std::string reply, Clock::time_point releaseAt);
    /// Moves a held reply whose time has come to the outgoing bytes.
    void ReleaseHeld(Clock::time_point now);

    /// Writes as much as the socket takes. False when the socket failed.
    bool Flush();

    bool HasOutput() const { return !outgoing.empty(); }
    std::optional<Clock::time_point> HeldUntil() const;
    bool Busy() const { return HasOutput() || held.has_value(); }

    /// Set when the server decided to drop this client.
    bool closing = false;
    /// Set for a TCP client until it has presented the token.
    bool awaitingHello = false;
    /// When a TCP client that has not presented the token yet is closed.
    Clock::time_point helloDeadline;

private:
    /// The client's socket.
    files::FileDescriptor socket;
    ConnectionState state;
    automation::LineReader reader;
    /// Reply bytes not yet written, in the parts they came in; `written`
    /// counts what of the first part has gone out.
    std::deque<std::string> outgoing;
    std::size_t written = 0;
    /// A reply held back by an injected delay, and when it may go.
    std::optional<std::string> held;
    Clock::time_point heldUntil;
};
