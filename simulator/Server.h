#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connection.h"
#include "RequestHandler.h"

/// The serving loop of the simulated Vorlane.
///
/// One thread does everything: a poll() over the listening sockets (the Unix
/// socket, and the TCP one when asked for), the stop signal descriptor and
/// every client. Each request is handled to the end
/// before the next one, so the show needs no lock; a reply that an injected
/// fault delays waits in its connection with a deadline that bounds the
/// poll() wait. Run() returns on the stop signal or after answering sim.Quit.
/// A TCP client must open with a hello that presents the endpoint's token;
/// until then nothing it sends reaches the handler, and a wrong first
/// request closes it without a reply. Anyone on the machine can connect over
/// TCP, so those waiting for their hello are bounded: each has kHelloTimeout
/// and kLongestHello bytes to present the token, and at most kMaximumAwaitingHello
/// may wait at once (beyond that each new one ends the oldest). The Unix
/// socket's clients, whom the kernel vouches for, never wait behind them.
class Server {
public:
    static constexpr std::chrono::seconds kHelloTimeout{2};
    static constexpr std::size_t kMaximumAwaitingHello = 64;
    /// A hello is one short line; a client that sends more without one is no client.
    static constexpr std::size_t kLongestHello = 1024;

    /// A listening TCP socket and the token its clients must present.
    struct TcpListener {
        int descriptor = -1;
        std::string token;
    };

    /// `listener` is a listening, non-blocking Unix socket; `stopSignal` a
    /// descriptor that becomes readable when the server must stop; `tcp`,
    /// when given, a second listener whose clients must say hello first.
    Server(int listener, int stopSignal, RequestHandler& handler,
           std::optional<TcpListener> tcp = std::nullopt);

    void Run();

private:
    /// Accepts every waiting client of `listeningSocket`.
    void AcceptClients(int listeningSocket, bool overTcp);
    /// Ends the oldest TCP client still waiting for its hello when the new
    /// one would be one too many.
    void MakeRoomForHello();
    /// Closes the TCP clients whose time to say hello is over.
    void EndLateHellos(Connection::Clock::time_point now);
    /// Admits a TCP client whose first line is the right hello; drops any other.
    void Greet(Connection& connection, const std::string& line);
    /// Handles the complete requests of one client until it has a reply
    /// pending or no whole request left; `woken` is when the loop woke to read them.
    void Serve(Connection& connection, Connection::Clock::time_point woken);
    /// Gives a quitting server's last reply a moment to leave.
    static void FinishSending(Connection& connection);

    int listener;
    int stopSignal;
    std::optional<TcpListener> tcpListener;
    /// The show and everything the clients may ask of it.
    RequestHandler& handler;
    /// The clients being served, owned.
    std::vector<std::unique_ptr<Connection>> connections;
    int nextConnectionId = 1;
    bool quitRequested = false;
    /// Accepting pauses briefly when the process runs out of descriptors.
    Connection::Clock::time_point acceptPausedUntil;
};
