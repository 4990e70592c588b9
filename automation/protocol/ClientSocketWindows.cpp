// The client socket on Windows: TCP on the loopback interface through
// Winsock, with select(), which (unlike WSAPoll) reports a refused
// non-blocking connect.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "AutomationError.h"
#include "ClientSocket.h"
#include "WindowsErrorText.h"

namespace automation {
namespace {

using Kind = AutomationError::Kind;

std::string SocketError(const std::string& what, int error) {
    return what + ": " + WindowsErrorText(static_cast<unsigned long>(error));
}

/// Winsock must be started once in every process before its first socket.
/// It is never cleaned up: the binding may be used until the process ends.
void StartWinsock() {
    static std::once_flag started;
    static int failure = 0;
    std::call_once(started, [] {
        WSADATA data{};
        failure = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (failure != 0) {
        throw AutomationError(Kind::ConnectFailed, SocketError("WSAStartup", failure));
    }
}

timeval TimeLeft(ClientSocket::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(deadline - ClientSocket::Clock::now());
    const long long micros = left.count() <= 0 ? 0 : left.count();
    return timeval{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
}

enum class Readiness { Ready, Failed, TimedOut };

/// Waits until `socket` can be read (`forWriting` false) or written, or has
/// failed (a refused connect shows in the exception set).
Readiness WaitFor(SOCKET socket, bool forWriting, ClientSocket::Clock::time_point deadline) {
    for (;;) {
        fd_set watched;
        fd_set failed;
        FD_ZERO(&watched);
        FD_ZERO(&failed);
        FD_SET(socket, &watched);
        FD_SET(socket, &failed);
        timeval wait = TimeLeft(deadline);
        const int ready = ::select(0, forWriting ? nullptr : &watched,
                                   forWriting ? &watched : nullptr, &failed, &wait);
        // An error lets the following call report it.
        if (ready == SOCKET_ERROR) return Readiness::Ready;
        if (ready > 0) return FD_ISSET(socket, &failed) ? Readiness::Failed : Readiness::Ready;
        if (ClientSocket::Clock::now() >= deadline) return Readiness::TimedOut;
    }
}

SOCKET AsSocket(std::intptr_t native) {
    return static_cast<SOCKET>(native);
}

}  // namespace

ClientSocket ClientSocket::ConnectUnix(const std::string& path, Clock::time_point) {
    throw AutomationError(Kind::ConnectFailed,
                          "Vorlane is reached over TCP on Windows, not at " + path);
}

void ClientSocket::CheckEndpointFile(const std::string&) {}

ClientSocket ClientSocket::ConnectLoopback(std::uint16_t port, Clock::time_point deadline) {
    StartWinsock();
    const std::string name = "127.0.0.1:" + std::to_string(port);
    // Not inherited: a program the plugin might start must not hold the
    // connection open.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        throw AutomationError(Kind::ConnectFailed, SocketError("socket", ::WSAGetLastError()));
    }
    ClientSocket connection(static_cast<Native>(socket));
    u_long nonBlocking = 1;
    const BOOL noDelay = TRUE;
    if (::ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
        throw AutomationError(Kind::ConnectFailed, SocketError("ioctlsocket", ::WSAGetLastError()));
    }
    // Requests and replies are single small writes that wait for each other:
    // holding one back for coalescing only adds latency.
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof(noDelay));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return connection;
    }
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
        throw AutomationError(Kind::ConnectFailed, SocketError("connect to " + name, error));
    }
    switch (WaitFor(socket, true, deadline)) {
        case Readiness::TimedOut:
            throw AutomationError(Kind::Timeout, "no connection to " + name);
        case Readiness::Failed: {
            int pending = 0;
            int size = sizeof(pending);
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size);
            throw AutomationError(Kind::ConnectFailed, SocketError("connect to " + name, pending));
        }
        case Readiness::Ready:
            break;
    }
    return connection;
}

void ClientSocket::Close() noexcept {
    if (native != kNone) ::closesocket(AsSocket(native));
    native = kNone;
}

ClientSocket::Transfer ClientSocket::Send(std::string_view bytes) {
    // One call moves at most what an int can count; the caller sends the rest.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int written = ::send(AsSocket(native), bytes.data(), size, 0);
    if (written >= 0) return {Transfer::Outcome::Moved, static_cast<std::size_t>(written), {}};
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {Transfer::Outcome::WouldBlock, 0, {}};
    return {Transfer::Outcome::Failed, 0, SocketError("send", error)};
}

ClientSocket::Transfer ClientSocket::Receive(char* buffer, std::size_t size) {
    const int count =
        ::recv(AsSocket(native), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
    if (count > 0) return {Transfer::Outcome::Moved, static_cast<std::size_t>(count), {}};
    if (count == 0) return {Transfer::Outcome::EndOfStream, 0, {}};
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return {Transfer::Outcome::WouldBlock, 0, {}};
    return {Transfer::Outcome::Failed, 0, SocketError("recv", error)};
}

bool ClientSocket::WaitUntilReadable(Clock::time_point deadline) {
    return WaitFor(AsSocket(native), false, deadline) != Readiness::TimedOut;
}

bool ClientSocket::WaitUntilWritable(Clock::time_point deadline) {
    return WaitFor(AsSocket(native), true, deadline) != Readiness::TimedOut;
}

}  // namespace automation
