#pragma once

#include <sys/types.h>

#include <string>

#include "FileDescriptor.h"
#include "PrivateDirectory.h"

/// The listening Unix socket of the simulated Vorlane, set up safely:
/// its directory is created with mode 0700 when missing and refused when it
/// belongs to someone else or is open to group or others; an existing file
/// is refused unless it is a socket, and a socket is replaced only when
/// nobody answers on it. The socket file is removed again on destruction,
/// unless something else has taken its place meanwhile.
class SocketEndpoint {
public:
    using Refused = EndpointRefused;

    /// Prepares the directory, binds and listens; throws Refused.
    explicit SocketEndpoint(std::string socketPath);
    ~SocketEndpoint();

    SocketEndpoint(const SocketEndpoint&) = delete;
    SocketEndpoint& operator=(const SocketEndpoint&) = delete;

    int Descriptor() const { return listener.Get(); }
    const std::string& Path() const { return path; }

private:
    void ClearStaleSocket() const;

    std::string path;
    /// The listening socket, non-blocking.
    files::FileDescriptor listener;
    /// Identity of the socket file this endpoint created.
    dev_t device = 0;
    ino_t inode = 0;
};
