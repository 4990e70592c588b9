/*
 * Sets up a listening Unix socket at a path and removes its file at the end. The constructor works
 * in a fixed order: check the path, prepare the directory, clear away a dead socket, then bind and
 * listen. bind() fails when the file already exists, which is why the clearing comes first. The
 * device and inode noted after binding let the destructor recognise its own file.
 */
#include "SocketEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ParentFolder.h"

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

// The length must be strictly less than the size of sun_path, because the terminating zero is
// copied too: a 108-byte field takes at most 107 characters.
sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        throw SocketEndpoint::Refused("the socket path is empty or too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

SocketEndpoint::SocketEndpoint(std::string socketPath) : path(std::move(socketPath)) {
    const sockaddr_un address = AddressOf(path);
    PreparePrivateDirectory(files::ParentFolder(path));
    ClearStaleSocket();
    listener =
        files::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.IsOpen()) throw Refused("cannot create a socket: " + ErrorText(errno));
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener.Get(), SOMAXCONN) != 0) {
        // Saved first because closing the socket may change errno.
        const int error = errno;
        listener.Close();
        throw Refused("cannot listen on " + path + ": " + ErrorText(error));
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        device = status.st_dev;
        inode = status.st_ino;
    }
}

SocketEndpoint::~SocketEndpoint() {
    listener.Close();
    // Remove the file only while it is still the one this endpoint bound:
    // another instance may have replaced it after this one was gone.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode) {
        ::unlink(path.c_str());
    }
}

// Connecting is the test, since a socket file stays behind when its process dies. lstat() does not
// follow links, so a symbolic link at the path counts as something other than a socket and is
// refused.
void SocketEndpoint::ClearStaleSocket() const {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        throw Refused("cannot inspect " + path + ": " + ErrorText(errno));
    }
    if (!S_ISSOCK(status.st_mode)) throw Refused(path + " exists and is not a socket");
    // Only a socket that nobody answers on is stale; a live one belongs to a
    // running Vorlane that must not lose its endpoint.
    const sockaddr_un address = AddressOf(path);
    files::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen()) throw Refused("cannot create a socket: " + ErrorText(errno));
    const int connected =
        ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    probe.Close();
    // EAGAIN also means that somebody is listening: a non-blocking connect to a Unix socket
    // reports it when the queue of waiting clients is full.
    if (connected == 0 || error == EAGAIN || error == EINPROGRESS) {
        throw Refused("another Vorlane is already serving " + path);
    }
    // Only a refused connection shows that nobody listens; after any other error the file is left
    // alone.
    if (error != ECONNREFUSED) throw Refused("cannot check " + path + ": " + ErrorText(error));
    // A file that has vanished in the meantime is no failure, as the path is free either way.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw Refused("cannot remove the stale socket " + path + ": " + ErrorText(errno));
    }
}
