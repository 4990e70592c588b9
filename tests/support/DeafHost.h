#pragma once

#include <nlohmann/json.hpp>
#include <string>

/// A host that accepts the program's WebSocket, then only writes: it never reads a frame,
/// so whatever the program sends piles up in the socket buffers and then in the program.
/// Written on raw sockets because a WebSocket library would read what arrives.
///
///     DeafHost host;                       // listens on 127.0.0.1
///     ... start the program with -port host.Port() ...
///     host.Accept();                       // takes the program and its opening handshake
///     host.Send({{"event", "keyDown"}, ...});
///
/// Used from the test thread only.
class DeafHost {
public:
    /// Listens on 127.0.0.1 at a port the system picks; throws std::runtime_error when it
    /// cannot.
    DeafHost();
    ~DeafHost();

    DeafHost(const DeafHost&) = delete;
    DeafHost& operator=(const DeafHost&) = delete;

    int Port() const { return port; }

    /// Accepts the program and answers its opening handshake.
    void Accept();

    /// One unmasked text frame with `message` as compact JSON.
    void Send(const nlohmann::json& message);

private:
    void Write(const std::string& bytes);

    int listener = -1;
    int connection = -1;
    int port = 0;
};
