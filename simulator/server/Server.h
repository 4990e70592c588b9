#pragma once

#include "Connection.h"
#include "RequestHandler.h"

#include <chrono>
#include <memory>
#include <vector>

/// The serving loop of the simulated Vorlane.
///
/// One thread does everything: a poll() over the listening socket, the stop
/// signal descriptor and every client. Each request is handled to the end
/// before the next one, so the show needs no lock; a reply that an injected
/// fault delays waits in its connection with a deadline that bounds the
/// poll() wait. Run() returns on the stop signal or after answering sim.Quit.
class Server {
public:
    /// `listener` is a listening, non-blocking socket; `stopSignal` a
    /// descriptor that becomes readable when the server must stop.
    Server(int listener, int stopSignal, RequestHandler& handler);

    void Run();

private:
    void AcceptClients();
    /// Handles the complete requests of one client until it has a reply
    /// pending or no whole request left.
    void Serve(Connection& connection);
    /// Gives a quitting server's last reply a moment to leave.
    static void FinishSending(Connection& connection);

    int listener;
    int stopSignal;
    /// The show and everything the clients may ask of it.
    RequestHandler& handler;
    /// The clients being served, owned.
    std::vector<std::unique_ptr<Connection>> connections;
    int nextConnectionId = 1;
    bool quitRequested = false;
    /// Accepting pauses briefly when the process runs out of descriptors.
    Connection::Clock::time_point acceptPausedUntil;
};
