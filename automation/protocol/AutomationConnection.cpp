/*
 * Runs request and reply exchanges over a non-blocking socket, with one deadline handed down from
 * the public methods to each wait beneath them. Exchange takes a call through its stages: connect
 * if needed, take an id, send the encoded line, read one line back, then match it by id and type.
 * The socket, the line reader and the id counter belong together: bytes in the reader come from
 * the current socket, so Close resets both. ConnectBefore treats an open socket as ready for
 * requests, so a failed hello must leave it closed.
 */
#include "AutomationConnection.h"

#include <array>
#include <utility>

#include "Handshake.h"

namespace automation {

// The reader takes its limit from the member, not from the parameter, which has been moved from by
// then. This relies on reading being declared before reader in the class.
AutomationConnection::AutomationConnection(AutomationAddress where,
                                           std::chrono::milliseconds callTimeout,
                                           ReplyReading replyReading)
    : address(std::move(where)),
      timeout(callTimeout),
      reading(std::move(replyReading)),
      reader(reading.longestReply) {}

AutomationConnection::AutomationConnection(std::string socketPath,
                                           std::chrono::milliseconds callTimeout,
                                           ReplyReading replyReading)
    : AutomationConnection(AutomationAddress::UnixSocket(std::move(socketPath)), callTimeout,
                           std::move(replyReading)) {}

AutomationConnection::~AutomationConnection() {
    Close();
}

// The reader moves along with the socket because it may hold the start of a line whose remainder
// is still to arrive there.
AutomationConnection::AutomationConnection(AutomationConnection&& other) noexcept
    : address(std::move(other.address)),
      timeout(other.timeout),
      reading(std::move(other.reading)),
      socket(std::move(other.socket)),
      reader(std::move(other.reader)),
      nextId(other.nextId) {}

AutomationConnection& AutomationConnection::operator=(AutomationConnection&& other) noexcept {
    // Without this test, assigning an object to itself would close its own connection.
    if (this != &other) {
        Close();
        address = std::move(other.address);
        timeout = other.timeout;
        reading = std::move(other.reading);
        socket = std::move(other.socket);
        reader = std::move(other.reader);
        nextId = other.nextId;
    }
    return *this;
}

void AutomationConnection::Close() noexcept {
    socket.Close();
    // A partial line left from the old connection would otherwise be joined to the first bytes of
    // the next one.
    reader = LineReader(reading.longestReply);
}

void AutomationConnection::Connect() {
    ConnectBefore(Clock::now() + timeout);
}

void AutomationConnection::ConnectBefore(Clock::time_point deadline) {
    // Open means only that a socket is held. A peer that has gone away since shows up in the send
    // or receive that follows.
    if (socket.IsOpen()) return;
    if (address.transport == AutomationAddress::Transport::Tcp) {
        ConnectTcpBefore(deadline);
    } else {
        // No hello follows here: ConnectUnix itself checks which user serves the socket.
        socket = ClientSocket::ConnectUnix(address.path, deadline);
    }
}

void AutomationConnection::ConnectTcpBefore(Clock::time_point deadline) {
    using Kind = AutomationError::Kind;
    if (address.path.empty()) {
        throw AutomationError(Kind::ConnectFailed, "no endpoint file is known");
    }
    // Read at every connect: a Vorlane that started again has a new port
    // and a new token.
    ClientSocket::CheckEndpointFile(address.path);
    const std::optional<std::string> text = ReadEndpointText(address.path);
    if (!text) {
        throw AutomationError(Kind::ConnectFailed, "cannot read the endpoint file " + address.path);
    }
    const std::optional<EndpointFile> endpoint = ParseEndpointFile(*text);
    if (!endpoint) {
        throw AutomationError(Kind::ConnectFailed,
                              "the endpoint file " + address.path + " is not valid");
    }
    // Stored in the member before the hello, since SendBefore and ReceiveLineBefore work on it and
    // close it when they fail.
    socket = ClientSocket::ConnectLoopback(endpoint->port, deadline);
    // The hello draws on the same counter as requests: on a new object it takes 1 and the first
    // call over TCP takes 2.
    const std::uint64_t id = nextId++;
    SendBefore(EncodeHello(id, endpoint->token), deadline);
    const std::optional<std::string> line = ReceiveLineBefore(deadline, true);
    // The endpoint closes the connection without a word when it refuses the token.
    if (!line) {
        throw AutomationError(Kind::ConnectFailed,
                              "the endpoint refused the token of " + address.path);
    }
    const std::optional<Reply> reply = ParseReply(*line);
    // The result must be the JSON value true; a number 1 or a string is refused as well.
    if (!reply || reply->id != id || reply->isError || reply->result != true) {
        Close();
        // What came back is the peer's to choose: it is named, not printed.
        throw AutomationError(Kind::ConnectFailed, "the endpoint did not accept the hello");
    }
}

// A send may take only part of the bytes: if 60 of 100 go out, the loop goes round with the
// remaining 40.
void AutomationConnection::SendBefore(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ClientSocket::Transfer sent = socket.Send(bytes);
        switch (sent.outcome) {
            case ClientSocket::Transfer::Outcome::Moved:
                bytes.remove_prefix(sent.count);
                continue;
            case ClientSocket::Transfer::Outcome::WouldBlock:
                // Leaves only the switch, so control reaches the wait below, whereas the continue
                // above tries the next send at once.
                break;
            case ClientSocket::Transfer::Outcome::EndOfStream:
            case ClientSocket::Transfer::Outcome::Failed:
                Close();
                throw AutomationError(AutomationError::Kind::Closed, sent.error);
        }
        if (!socket.WaitUntilWritable(deadline)) {
            // Part of the line may already be out, and a later request would be appended to that
            // fragment.
            Close();
            throw AutomationError(AutomationError::Kind::Timeout,
                                  "the request could not be sent in time");
        }
    }
}

std::optional<std::string> AutomationConnection::ReceiveLineBefore(Clock::time_point deadline,
                                                                   bool closeOnTimeout) {
    std::array<char, 65536> chunk;
    for (;;) {
        // Buffered lines come first: one chunk can bring several, and waiting on the socket for a
        // line already here could run into the deadline.
        if (auto line = reader.NextLine()) return line;
        if (reader.Overflowed()) {
            Close();
            throw AutomationError(AutomationError::Kind::BadReply, "the reply is too long");
        }
        // Waiting first saves a read that would only find nothing yet: the
        // reply is rarely there the moment the request has gone out.
        if (!socket.WaitUntilReadable(deadline)) {
            // A call gives up its connection here, as a late reply would otherwise be read as the
            // answer to the next call.
            if (closeOnTimeout) Close();
            throw AutomationError(AutomationError::Kind::Timeout, "no reply in time");
        }
        ClientSocket::Transfer received = socket.Receive(chunk.data(), chunk.size());
        switch (received.outcome) {
            case ClientSocket::Transfer::Outcome::Moved:
                reader.Append(chunk.data(), received.count);
                break;
            case ClientSocket::Transfer::Outcome::WouldBlock:
                break;
            case ClientSocket::Transfer::Outcome::EndOfStream:
                // Whole lines were handed out before this read, so at most an unfinished line is
                // lost.
                Close();
                return std::nullopt;
            case ClientSocket::Transfer::Outcome::Failed:
                Close();
                throw AutomationError(AutomationError::Kind::Closed, received.error);
        }
    }
}

nlohmann::json AutomationConnection::Call(Operation operation, const nlohmann::json& arguments) {
    const OperationInfo& entry = Describe(operation);
    std::string mismatch = CheckArguments(entry, arguments);
    if (!mismatch.empty()) throw AutomationError(AutomationError::Kind::InvalidRequest, mismatch);
    return Exchange(entry.name, arguments, &entry);
}

nlohmann::json AutomationConnection::Call(std::string_view operation,
                                          const nlohmann::json& arguments) {
    // With no table entry, neither the arguments nor the type of the result is checked.
    return Exchange(operation, arguments, nullptr);
}

nlohmann::json AutomationConnection::Exchange(std::string_view operation,
                                              const nlohmann::json& arguments,
                                              const OperationInfo* expected) {
    // Connecting, hello, sending and waiting share this deadline: with a 2000 ms time-out, a
    // connect that takes 300 ms leaves 1700 ms for the rest.
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectBefore(deadline);
    const std::uint64_t id = nextId++;
    SendBefore(EncodeRequest(id, operation, arguments), deadline);
    const std::optional<std::string> line = ReceiveLineBefore(deadline, true);
    if (!line) {
        throw AutomationError(
            AutomationError::Kind::Closed,
            "the connection closed before the reply to " + std::string(operation));
    }
    std::optional<Reply> reply = reading.parse(*line);
    // A different id means the stream is out of step, for example when a reply to SendRaw was
    // never collected.
    if (!reply || reply->id != id) {
        Close();
        throw AutomationError(AutomationError::Kind::BadReply,
                              "not a reply to " + std::string(operation));
    }
    // The connection stays open, since a complete reply with the right id leaves the stream in
    // step.
    if (reply->isError) throw AutomationError(AutomationError::Kind::ErrorReply, reply->error);
    if (expected != nullptr && !IsOfType(expected->result, reply->result)) {
        Close();
        // Only the kind of the value is named: printing a value of the
        // peer's making could take any time, memory or stack it wants.
        throw AutomationError(AutomationError::Kind::BadReply,
                              std::string(operation) + " answered " +
                                  std::string(reply->result.type_name()) + ", not " +
                                  std::string(TypeName(expected->result)));
    }
    // A member of a local object is not moved implicitly, so without the move a large result would
    // be copied.
    return std::move(reply->result);
}

void AutomationConnection::SendRaw(std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectBefore(deadline);
    SendBefore(bytes, deadline);
}

std::optional<std::string> AutomationConnection::ReceiveLine(std::chrono::milliseconds wait) {
    // Does not connect, unlike the calls, and the wait given here replaces the connection's own
    // time-out.
    if (!socket.IsOpen()) return std::nullopt;
    return ReceiveLineBefore(Clock::now() + wait, false);
}

}  // namespace automation
