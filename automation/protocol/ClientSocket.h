#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

/// The client's end of one connection to the automation endpoint: the only
/// part of the client that differs between platforms (a Unix-domain socket or
/// TCP on the loopback interface with poll() on Linux, TCP with Winsock and
/// select() on Windows). The socket is non-blocking; every wait ends at a
/// deadline. Connecting throws AutomationError; sending and receiving report
/// what happened and leave the decision to the caller.
class ClientSocket {
public:
    using Clock = std::chrono::steady_clock;

    /// What one send or receive did.
    struct Transfer {
        enum class Outcome {
            Moved,        ///< `count` bytes went out or came in
            WouldBlock,   ///< nothing can move yet: wait first
            EndOfStream,  ///< the other end closed the connection (receive only)
            Failed,       ///< the connection broke; `error` says how
        };
        Outcome outcome = Outcome::Failed;
        std::size_t count = 0;
        std::string error;
    };

    /// Not connected.
    ClientSocket() = default;
    ~ClientSocket();
    ClientSocket(ClientSocket&& other) noexcept;
    ClientSocket& operator=(ClientSocket&& other) noexcept;
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    /// Connects to the Unix-domain socket at `path` before the deadline.
    /// Throws AutomationError: ConnectFailed, or Timeout when an endpoint that
    /// is there does not accept in time. Not available on Windows.
    static ClientSocket ConnectUnix(const std::string& path, Clock::time_point deadline);

    /// Throws AutomationError (ConnectFailed) unless the endpoint file at
    /// `path` can only be Vorlane's: on Linux a file of this user's, closed
    /// to others, in a directory of this user's alone (anyone who could
    /// write it could send the client to a port of theirs). On Windows the
    /// file lives in the user's own profile; nothing is checked there.
    static void CheckEndpointFile(const std::string& path);

    /// Connects to `port` on 127.0.0.1 before the deadline; throws as above.
    static ClientSocket ConnectLoopback(std::uint16_t port, Clock::time_point deadline);

    bool IsOpen() const;
    /// Closes the connection, if any. Never throws.
    void Close() noexcept;

    Transfer Send(std::string_view bytes);
    Transfer Receive(char* buffer, std::size_t size);

    /// Waits until a receive (or a send) can make progress: data, the end of
    /// the stream or an error. False when the deadline came first.
    bool WaitUntilReadable(Clock::time_point deadline);
    bool WaitUntilWritable(Clock::time_point deadline);

private:
    /// The native socket: a descriptor on Linux, a SOCKET on Windows
    /// (which fits, being pointer-sized); kNone when not connected.
    using Native = std::intptr_t;
    static constexpr Native kNone = -1;

    explicit ClientSocket(Native connected) : native(connected) {}

    Native native = kNone;
};

}  // namespace automation
