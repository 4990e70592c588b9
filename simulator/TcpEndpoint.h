#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "FileDescriptor.h"
#include "PrivateDirectory.h"

/// The simulated Vorlane's TCP endpoint, as Vorlane serves it on Windows: a
/// listening socket on 127.0.0.1 at a port the system picks, a token of 64
/// hexadecimal digits from the kernel's random source, new at every start,
/// and the endpoint file {"port": N, "token": "T"} that tells clients both.
///
/// Any program on the machine can reach the port, so the file is what keeps
/// other users out: it lives in a directory of this user's alone (created
/// with mode 0700 when missing, refused otherwise), has mode 0600 and is
/// written whole (a temporary file renamed into place). It is removed on
/// destruction, unless another instance has replaced it meanwhile.
class TcpEndpoint {
public:
    using Refused = EndpointRefused;

    /// Listens, makes the token and writes the endpoint file; throws Refused.
    explicit TcpEndpoint(std::string endpointFile);
    ~TcpEndpoint();

    TcpEndpoint(const TcpEndpoint&) = delete;
    TcpEndpoint& operator=(const TcpEndpoint&) = delete;

    int Descriptor() const { return listener.Get(); }
    std::uint16_t Port() const { return port; }
    const std::string& Token() const { return token; }
    const std::string& FilePath() const { return filePath; }

private:
    void Listen();
    void WriteEndpointFile() const;

    std::string filePath;
    /// The listening socket, non-blocking.
    files::FileDescriptor listener;
    std::uint16_t port = 0;
    std::string token;
};
