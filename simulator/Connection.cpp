#include "Connection.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <utility>

Connection::Connection(files::FileDescriptor clientSocket, int id)
    : socket(std::move(clientSocket)) {
    state.id = id;
}

bool Connection::Receive() {
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t count = ::recv(socket.Get(), chunk.data(), chunk.size(), 0);
        if (count > 0) {
            reader.Append(chunk.data(), static_cast<std::size_t>(count));
            // One chunk at a time: the lines in it are served before more is
            // read, so a flood of input cannot pile up here.
            return true;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

std::optional<std::string> Connection::NextLine() {
    if (Busy()) return std::nullopt;
    return reader.NextLine();
}

void Connection::Queue(std::string&& reply) {
    if (!reply.empty()) outgoing.push_back(std::move(reply));
}

void Connection::Hold(std::string reply, Clock::time_point releaseAt) {
    held = std::move(reply);
    heldUntil = releaseAt;
}

void Connection::ReleaseHeld(Clock::time_point now) {
    if (held && now >= heldUntil) {
        Queue(std::move(*held));
        held.reset();
    }
}

std::optional<Connection::Clock::time_point> Connection::HeldUntil() const {
    if (!held) return std::nullopt;
    return heldUntil;
}

bool Connection::Flush() {
    // A part is released once it is all sent: erasing the sent bytes after
    // every partial write would move a large reply over and over.
    while (HasOutput()) {
        const std::string& part = outgoing.front();
        const ssize_t count =
            ::send(socket.Get(), part.data() + written, part.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            if (written == part.size()) {
                outgoing.pop_front();
                written = 0;
            }
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}
