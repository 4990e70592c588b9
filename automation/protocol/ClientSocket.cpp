// What the client socket does the same way on every platform: owning the
// native socket. Connecting, moving bytes and waiting are in
// ClientSocketPosix.cpp and ClientSocketWindows.cpp.

#include "ClientSocket.h"

#include <utility>

namespace automation {

ClientSocket::~ClientSocket() {
    Close();
}

ClientSocket::ClientSocket(ClientSocket&& other) noexcept
    : native(std::exchange(other.native, kNone)) {}

ClientSocket& ClientSocket::operator=(ClientSocket&& other) noexcept {
    if (this != &other) {
        Close();
        native = std::exchange(other.native, kNone);
    }
    return *this;
}

bool ClientSocket::IsOpen() const {
    return native != kNone;
}

}  // namespace automation
