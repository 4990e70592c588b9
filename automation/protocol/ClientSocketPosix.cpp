// The client socket on Linux: Unix-domain or loopback TCP, with poll().

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "AutomationError.h"
#include "ClientSocket.h"
#include "FileDescriptor.h"

namespace automation {
namespace {

using Kind = AutomationError::Kind;

int MillisecondsUntil(ClientSocket::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - ClientSocket::Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(left.count());
}

/// Waits for `events` on `fd` until the deadline. Returns false on time-out.
bool WaitFor(int fd, short events, ClientSocket::Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, MillisecondsUntil(deadline));
        if (ready > 0) return true;
        if (ready == 0) {
            if (ClientSocket::Clock::now() >= deadline) return false;
            continue;
        }
        if (errno != EINTR) return true;  // let the following call report the error
    }
}

std::string SystemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

/// Outcome of one non-blocking connect() attempt.
enum class Attempt { Connected, Busy };

/// Connects `fd` to `address`, waiting for a connection in progress until the
/// deadline. Throws on failure (the caller's descriptor closes as the error
/// leaves it); says Busy when a Unix socket's listen queue is full, which is
/// worth another attempt.
Attempt ConnectDescriptor(int fd, const sockaddr* address, socklen_t length,
                          const std::string& name, ClientSocket::Clock::time_point deadline) {
    if (::connect(fd, address, length) == 0) return Attempt::Connected;
    const int error = errno;
    if (error == EINPROGRESS) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
            throw AutomationError(Kind::Timeout, "no connection to " + name);
        }
        int pending = 0;
        socklen_t size = sizeof(pending);
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
        if (pending == 0) return Attempt::Connected;
        throw AutomationError(Kind::ConnectFailed, SystemError("connect to " + name, pending));
    }
    if (error == EAGAIN) return Attempt::Busy;
    throw AutomationError(Kind::ConnectFailed, SystemError("connect to " + name, error));
}

/// Says once why an endpoint was refused: the caller only learns that
/// Vorlane is not there, and a refusal repeated every second would drown
/// everything else. Written to standard error, which the host or the deck
/// keeps with the program's other output.
void ReportRefusal(const std::string& reason) {
    static std::mutex mutex;
    static std::string lastReported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reason == lastReported) return;
    lastReported = reason;
    std::fprintf(stderr, "ERROR: %s; Vorlane is taken as not running.\n", reason.c_str());
    std::fflush(stderr);
}

[[noreturn]] void Refuse(const std::string& reason) {
    ReportRefusal(reason);
    throw AutomationError(Kind::ConnectFailed, reason);
}

/// The socket (or the endpoint file) must lie in a directory of this user's
/// alone, as the application makes it: anyone else who could create it
/// first, or replace what is in it, could pose as Vorlane and be sent every call.
void CheckPrivateDirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        // Nothing there: Vorlane is simply not running.
        throw AutomationError(Kind::ConnectFailed, SystemError("inspect " + directory, errno));
    }
    if (!S_ISDIR(status.st_mode)) Refuse("refused " + path + ": " + directory + " is no directory");
    if (status.st_uid != ::geteuid()) {
        Refuse("refused " + path + ": " + directory + " belongs to another user (uid " +
               std::to_string(status.st_uid) + ")");
    }
    if ((status.st_mode & 077) != 0) {
        Refuse("refused " + path + ": " + directory + " is open to group or others");
    }
}

/// The process at the other end must run as this user.
void CheckPeer(int fd, const std::string& path) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        const int error = errno;
        throw AutomationError(Kind::ConnectFailed, SystemError("peer of " + path, error));
    }
    if (peer.uid != ::geteuid()) {
        Refuse("refused " + path + ": it is served by another user (uid " +
               std::to_string(peer.uid) + ")");
    }
}

}  // namespace

ClientSocket ClientSocket::ConnectUnix(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        throw AutomationError(Kind::ConnectFailed, "unusable socket path: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    CheckPrivateDirectoryOf(path);
    for (;;) {
        files::FileDescriptor socket(
            ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.IsOpen()) {
            throw AutomationError(Kind::ConnectFailed, SystemError("socket", errno));
        }
        if (ConnectDescriptor(socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                              sizeof(address), path, deadline) == Attempt::Connected) {
            CheckPeer(socket.Get(), path);
            return ClientSocket(socket.Release());
        }
        // A full listen queue answers EAGAIN at once on a Unix socket; the
        // application is there but busy, so try again until the deadline.
        if (Clock::now() >= deadline) {
            throw AutomationError(Kind::Timeout, SystemError("connect to " + path, EAGAIN));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ClientSocket::CheckEndpointFile(const std::string& path) {
    CheckPrivateDirectoryOf(path);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw AutomationError(Kind::ConnectFailed, SystemError("inspect " + path, errno));
    }
    if (!S_ISREG(status.st_mode)) Refuse("refused " + path + ": it is not a plain file");
    if (status.st_uid != ::geteuid()) {
        Refuse("refused " + path + ": it belongs to another user (uid " +
               std::to_string(status.st_uid) + ")");
    }
    if ((status.st_mode & 077) != 0) Refuse("refused " + path + ": it is open to group or others");
}

ClientSocket ClientSocket::ConnectLoopback(std::uint16_t port, Clock::time_point deadline) {
    const std::string name = "127.0.0.1:" + std::to_string(port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    files::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) throw AutomationError(Kind::ConnectFailed, SystemError("socket", errno));
    // Requests and replies are single small writes that wait for each other:
    // holding one back for coalescing only adds latency.
    const int noDelay = 1;
    ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    if (ConnectDescriptor(socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                          sizeof(address), name, deadline) != Attempt::Connected) {
        throw AutomationError(Kind::ConnectFailed, "connect to " + name + ": no free local port");
    }
    return ClientSocket(socket.Release());
}

void ClientSocket::Close() noexcept {
    if (native != kNone) ::close(static_cast<int>(native));
    native = kNone;
}

ClientSocket::Transfer ClientSocket::Send(std::string_view bytes) {
    for (;;) {
        const ssize_t written =
            ::send(static_cast<int>(native), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written >= 0) return {Transfer::Outcome::Moved, static_cast<std::size_t>(written), {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Transfer::Outcome::WouldBlock, 0, {}};
        return {Transfer::Outcome::Failed, 0, SystemError("send", errno)};
    }
}

ClientSocket::Transfer ClientSocket::Receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::recv(static_cast<int>(native), buffer, size, 0);
        if (count > 0) return {Transfer::Outcome::Moved, static_cast<std::size_t>(count), {}};
        if (count == 0) return {Transfer::Outcome::EndOfStream, 0, {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Transfer::Outcome::WouldBlock, 0, {}};
        return {Transfer::Outcome::Failed, 0, SystemError("recv", errno)};
    }
}

bool ClientSocket::WaitUntilReadable(Clock::time_point deadline) {
    return WaitFor(static_cast<int>(native), POLLIN, deadline);
}

bool ClientSocket::WaitUntilWritable(Clock::time_point deadline) {
    return WaitFor(static_cast<int>(native), POLLOUT, deadline);
}

}  // namespace automation
