#include "TcpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "Endpoint.h"
#include "ParentFolder.h"
#include "ReplacingWrite.h"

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
    PreparePrivateDirectory(files::ParentFolder(filePath));
    Listen();
    WriteEndpointFile();
}

TcpEndpoint::~TcpEndpoint() {
    // Clients stop reaching this instance before its file goes.
    listener.Close();
    // Another instance may have written its own file since: leave that one.
    const std::optional<automation::EndpointFile> written =
        automation::ParseEndpointFile(automation::ReadEndpointText(filePath).value_or(""));
    if (written && written->token == token) ::unlink(filePath.c_str());
}

void TcpEndpoint::Listen() {
    listener =
        files::FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen()) throw Refused("cannot create a socket: " + ErrorText(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        listener.Close();
        throw Refused("cannot listen on 127.0.0.1: " + ErrorText(error));
    }
    port = ntohs(address.sin_port);
}

void TcpEndpoint::WriteEndpointFile() const {
    const std::string text = automation::EncodeEndpointFile({port, token});
    const std::string temporary = filePath + "." + std::to_string(::getpid()) + ".tmp";
    // The directory is this user's alone, so a file of that name can only
    // be left over from an instance of ours that died; the temporary is made
    // new all the same, never written through a file or link already there.
    ::unlink(temporary.c_str());
    files::ReplaceOptions options;
    options.temporaryPath = temporary;
    options.mode = 0600;
    const files::ReplaceResult replaced = files::WriteReplacing(filePath, text, options);
    switch (replaced.failed) {
        case files::ReplaceResult::Step::None:
            return;
        case files::ReplaceResult::Step::Create:
            throw Refused("cannot create " + temporary + ": " + ErrorText(replaced.error));
        case files::ReplaceResult::Step::Rename:
            throw Refused("cannot write " + filePath + ": " + ErrorText(replaced.error));
        default:
            throw Refused("cannot write " + temporary + ": " + ErrorText(replaced.error));
    }
}
