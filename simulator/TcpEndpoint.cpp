#include "TcpEndpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "Endpoint.h"

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

/// 32 bytes from the kernel's cryptographic random source, as 64 lower-case
/// hexadecimal digits.
std::string NewToken() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw TcpEndpoint::Refused("cannot make a token: " + ErrorText(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0x0F];
    }
    return token;
}

}  // namespace

TcpEndpoint::TcpEndpoint(std::string endpointFile)
    : filePath(std::move(endpointFile)), token(NewToken()) {
    PreparePrivateDirectory(ParentOf(filePath));
    Listen();
    try {
        WriteEndpointFile();
    } catch (...) {
        ::close(listener);
        throw;
    }
}

TcpEndpoint::~TcpEndpoint() {
    ::close(listener);
    // Another instance may have written its own file since: leave that one.
    const std::optional<automation::EndpointFile> written =
        automation::ParseEndpointFile(automation::ReadEndpointText(filePath).value_or(""));
    if (written && written->token == token) ::unlink(filePath.c_str());
}

void TcpEndpoint::Listen() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) throw Refused("cannot create a socket: " + ErrorText(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listener);
        throw Refused("cannot listen on 127.0.0.1: " + ErrorText(error));
    }
    port = ntohs(address.sin_port);
}

void TcpEndpoint::WriteEndpointFile() const {
    const std::string text = automation::EncodeEndpointFile({port, token});
    const std::string temporary = filePath + "." + std::to_string(::getpid()) + ".tmp";
    // The directory is this user's alone, so a file of that name can only
    // be left over from an instance of ours that died. O_EXCL and O_NOFOLLOW
    // all the same: never write through a file or link already there.
    ::unlink(temporary.c_str());
    const int file =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) throw Refused("cannot create " + temporary + ": " + ErrorText(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(file, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    const int error = errno;
    if (::close(file) != 0 || written < text.size()) {
        ::unlink(temporary.c_str());
        throw Refused("cannot write " + temporary + ": " + ErrorText(error));
    }
    if (::rename(temporary.c_str(), filePath.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        throw Refused("cannot write " + filePath + ": " + ErrorText(renameError));
    }
}
