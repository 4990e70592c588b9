/*
 * Carries out calls over a non-blocking Unix stream socket, one JSON line out and one JSON line
 * back. Exchange() connects if needed, sends the request, reads a line and checks that it answers
 * this request; each of these steps waits in poll() against one shared deadline. A failure that
 * could leave the stream out of step closes the socket and empties the reader, so the next call
 * starts on a fresh connection. The methods take no lock, so threads sharing a connection must
 * take turns.
 */
#include "AutomationConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace automation {
namespace {

/// Replies (a full sim.State of a large show in particular) may be far longer
/// than requests; this only stops a broken peer from filling memory.
constexpr std::size_t kMaxReplyLength = std::size_t{256} << 20;

// Rounds up, so 0.3 ms left becomes 1 and poll() sleeps instead of spinning on a zero time-out. A
// deadline already past gives 0, not a negative number, which poll() would take as waiting
// forever.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(left.count());
}

/// Waits for `events` on `fd` until the deadline. Returns false on time-out.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        // Even after the deadline this looks once without waiting, so a descriptor that is already
        // ready still counts as success.
        const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
        if (ready > 0) return true;
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        if (errno != EINTR) return true;  // let the following call report the error
    }
}

// Reads errno, so it must run before any call that may change it, such as the close() in Close().
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

AutomationConnection::AutomationConnection(std::string path, std::chrono::milliseconds callTimeout)
    : socketPath(std::move(path)), timeout(callTimeout), reader(kMaxReplyLength) {}

AutomationConnection::~AutomationConnection() { Close(); }

// The source is left with descriptor -1, so its destructor does not close the socket that now
// belongs here. The reader moves along because it may hold bytes already received.
AutomationConnection::AutomationConnection(AutomationConnection&& other) noexcept
    : socketPath(std::move(other.socketPath)),
      timeout(other.timeout),
      socket(std::exchange(other.socket, -1)),
      reader(std::move(other.reader)),
      nextId(other.nextId) {}

AutomationConnection& AutomationConnection::operator=(AutomationConnection&& other) noexcept {
    if (this != &other) {
        // Releases the descriptor held so far, which would leak once overwritten below.
        Close();
        socketPath = std::move(other.socketPath);
        timeout = other.timeout;
        socket = std::exchange(other.socket, -1);
        reader = std::move(other.reader);
        nextId = other.nextId;
    }
    return *this;
}

// Can be called repeatedly. The new reader drops half a line or an overflow left by the old
// connection, which would otherwise spoil the first reply on the next one.
void AutomationConnection::Close() noexcept {
    if (socket >= 0) ::close(socket);
    socket = -1;
    reader = LineReader(kMaxReplyLength);
}

void AutomationConnection::Connect() { ConnectBefore(Clock::now() + timeout); }

void AutomationConnection::ConnectBefore(Clock::time_point deadline) {
    if (socket >= 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path)) {
        throw AutomationError(AutomationError::Kind::ConnectFailed, "unusable socket path: " + socketPath);
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    for (;;) {
        // Each attempt uses a new descriptor, which becomes the member only once connected; until
        // then, each failing path has to close it itself.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw AutomationError(AutomationError::Kind::ConnectFailed, SystemError("socket"));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            socket = fd;
            return;
        }
        const int error = errno;
        if (error == EINPROGRESS) {
            if (!WaitFor(fd, POLLOUT, deadline)) {
                ::close(fd);
                throw AutomationError(AutomationError::Kind::Timeout, "no connection to " + socketPath);
            }
            // Being writable only means the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            int pending = 0;
            socklen_t length = sizeof(pending);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
            if (pending == 0) {
                socket = fd;
                return;
            }
            ::close(fd);
            errno = pending;
            throw AutomationError(AutomationError::Kind::ConnectFailed, SystemError("connect to " + socketPath));
        }
        ::close(fd);
        // A full listen queue answers EAGAIN at once on a Unix socket; the
        // application is there but busy, so try again until the deadline.
        if (error == EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The close() above may have changed errno, which SystemError() reads.
        errno = error;
        // EAGAIN gets this far only when the deadline has passed, so it counts as a time-out, not
        // as an absent application.
        const auto kind = error == EAGAIN ? AutomationError::Kind::Timeout : AutomationError::Kind::ConnectFailed;
        throw AutomationError(kind, SystemError("connect to " + socketPath));
    }
}

void AutomationConnection::SendBefore(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // May take only part of the bytes: of 100 with 60 written, the loop goes on with the last
        // 40. MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that
        // could end the process.
        const ssize_t written = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            const std::string message = SystemError("send");
            Close();
            throw AutomationError(AutomationError::Kind::Closed, message);
        }
        if (!WaitFor(socket, POLLOUT, deadline)) {
            // Part of the line may be out already, and a later request on this connection would be
            // joined to it.
            Close();
            throw AutomationError(AutomationError::Kind::Timeout, "the request could not be sent in time");
        }
    }
}

// Returns the next line without its newline, or nothing when the peer has closed, in which case an
// unfinished line is lost. Time-outs and socket errors throw.
std::optional<std::string> AutomationConnection::ReceiveLineBefore(Clock::time_point deadline,
                                                                   bool closeOnTimeout) {
    std::array<char, 65536> chunk;
    for (;;) {
        // Looks in the buffer before the socket, since one recv() may have brought several lines.
        if (auto line = reader.NextLine()) return line;
        if (reader.Overflowed()) {
            Close();
            throw AutomationError(AutomationError::Kind::BadReply, "the reply is too long");
        }
        // Waiting first saves a read that would only find nothing yet: the
        // reply is rarely there the moment the request has gone out.
        if (!WaitFor(socket, POLLIN, deadline)) {
            // A reply arriving late would be read as the answer to the next request, so Exchange()
            // closes here. ReceiveLine() keeps the connection and what has arrived so far.
            if (closeOnTimeout) Close();
            throw AutomationError(AutomationError::Kind::Timeout, "no reply in time");
        }
        const ssize_t count = ::recv(socket, chunk.data(), chunk.size(), 0);
        if (count > 0) {
            reader.Append(chunk.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count == 0) {
            Close();
            return std::nullopt;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        const std::string message = SystemError("recv");
        Close();
        throw AutomationError(AutomationError::Kind::Closed, message);
    }
}

// Arguments are checked before connecting, so a mismatch sends nothing and leaves the connection
// as it was.
nlohmann::json AutomationConnection::Call(Operation operation, const nlohmann::json& arguments) {
    const OperationInfo& entry = Describe(operation);
    std::string mismatch = CheckArguments(entry, arguments);
    if (!mismatch.empty()) throw AutomationError(AutomationError::Kind::InvalidRequest, mismatch);
    return Exchange(entry.name, arguments, &entry);
}

// Takes the operation by name and skips the checks of both the arguments and the result type.
nlohmann::json AutomationConnection::Call(std::string_view operation, const nlohmann::json& arguments) {
    return Exchange(operation, arguments, nullptr);
}

nlohmann::json AutomationConnection::Exchange(std::string_view operation, const nlohmann::json& arguments,
                                              const OperationInfo* expected) {
    // One deadline covers all steps: with 2000 ms, a connect that takes 300 leaves 1700 for
    // sending and receiving.
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectBefore(deadline);
    const std::uint64_t id = nextId++;
    SendBefore(EncodeRequest(id, operation, arguments), deadline);
    const std::optional<std::string> line = ReceiveLineBefore(deadline, true);
    if (!line) {
        throw AutomationError(AutomationError::Kind::Closed, "the connection closed before the reply to " +
                                                                 std::string(operation));
    }
    std::optional<Reply> reply = ParseReply(*line);
    // A reply with a null id also fails this test, even when it carries an error, because it
    // cannot be matched to this request.
    if (!reply || reply->id != id) {
        Close();
        throw AutomationError(AutomationError::Kind::BadReply, "not a reply to " + std::string(operation));
    }
    // The connection stays open: the reply was well formed and matched, so the stream is still in
    // step.
    if (reply->isError) throw AutomationError(AutomationError::Kind::ErrorReply, reply->error);
    if (expected != nullptr && !IsOfType(expected->result, reply->result)) {
        Close();
        throw AutomationError(AutomationError::Kind::BadReply, std::string(operation) + " answered " +
                                                                   reply->result.dump() + ", not " +
                                                                   std::string(TypeName(expected->result)));
    }
    return std::move(reply->result);
}

// Sends the bytes as given, connecting first if needed; the caller supplies any newline.
void AutomationConnection::SendRaw(std::string_view bytes) {
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectBefore(deadline);
    SendBefore(bytes, deadline);
}

// Does not connect: nothing is returned both without a connection and when the peer closes.
std::optional<std::string> AutomationConnection::ReceiveLine(std::chrono::milliseconds wait) {
    if (socket < 0) return std::nullopt;
    return ReceiveLineBefore(Clock::now() + wait, false);
}

}  // namespace automation
