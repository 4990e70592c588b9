/*
 * Serves the clients of both listeners from a single poll() loop, without threads. In each turn
 * Run rebuilds the list of watched descriptors, waits, then lets each connection read, release a
 * held reply, write, and have its buffered lines answered by Serve. A connection that fails is
 * marked closing and erased after that pass, and new clients are accepted last, so the list and
 * the connections stay in step. A TCP client must get through Greet before its lines reach the
 * request handler.
 */
#include "Server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "Handshake.h"

namespace {

/// Where the clients start in the poll() list: after the stop signal and
/// the two listeners.
constexpr std::size_t kFirstClient = 3;

// Rounds up, so that 0.4 ms left waits 1 ms; rounded down it would give 0 and the loop would spin
// until the deadline. A wait cut at 60000 just wakes early and is worked out again.
int MillisecondsUntil(Connection::Clock::time_point deadline, Connection::Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

}  // namespace

Server::Server(int listeningSocket, int stopDescriptor, RequestHandler& requestHandler,
               std::optional<TcpListener> tcp)
    : listener(listeningSocket),
      stopSignal(stopDescriptor),
      tcpListener(std::move(tcp)),
      handler(requestHandler) {}

// Returns on the stop signal, on a sim.Quit, or when poll() fails for a reason other than an
// interruption.
void Server::Run() {
    std::vector<pollfd> watched;
    while (!quitRequested) {
        const auto now = Connection::Clock::now();
        int waitMilliseconds = -1;
        watched.clear();
        watched.push_back({stopSignal, POLLIN, 0});
        const bool accepting = now >= acceptPausedUntil;
        // poll() skips a negative descriptor and reports no events for it. The entry still holds
        // its place, so that clients begin at kFirstClient.
        watched.push_back({accepting ? listener : -1, POLLIN, 0});
        watched.push_back({accepting && tcpListener ? tcpListener->descriptor : -1, POLLIN, 0});
        if (!accepting) waitMilliseconds = MillisecondsUntil(acceptPausedUntil, now);
        for (const auto& connection : connections) {
            short events = 0;
            // A connection with a held reply is watched for no events: poll() then reports just
            // errors and hang-ups, and its deadline ends the wait.
            if (connection->HasOutput()) {
                events = POLLOUT;
            } else if (!connection->Busy()) {
                events = POLLIN;
            }
            watched.push_back({connection->Socket(), events, 0});
            std::optional<Connection::Clock::time_point> until = connection->HeldUntil();
            // Nothing can be held for a client before its hello, so no release time is lost here.
            if (connection->awaitingHello) until = connection->helloDeadline;
            if (until) {
                const int wait = MillisecondsUntil(*until, now);
                waitMilliseconds = waitMilliseconds < 0 ? wait : std::min(waitMilliseconds, wait);
            }
        }
        // After an interruption the turn goes on with no events reported, which still handles
        // deadlines that have passed.
        if (::poll(watched.data(), watched.size(), waitMilliseconds) < 0 && errno != EINTR) return;
        if (watched[0].revents != 0) return;

        const auto afterWait = Connection::Clock::now();
        // Client 0 belongs to entry 3, client 1 to entry 4. Adding or erasing connections inside
        // this loop would pair them with the wrong events.
        for (std::size_t index = 0; index < connections.size(); ++index) {
            Connection& connection = *connections[index];
            const short events = watched[index + kFirstClient].revents;
            if ((events & POLLIN) != 0 ||
                ((events & (POLLHUP | POLLERR)) != 0 && !connection.Busy())) {
                // An idle client that hung up is read as well, so its last bytes are taken before
                // the end of the stream is seen.
                if (!connection.Receive()) connection.closing = true;
            }
            // A hang-up cannot be masked in poll(), so keeping a busy connection that is not being
            // read would make each wait return at once.
            if ((events & (POLLERR | POLLHUP)) != 0 && connection.Busy()) connection.closing = true;
            // Released before the flush, a due reply goes out in this turn. Serve runs even
            // without new input, because complete lines may have been buffered behind the reply
            // that just finished.
            connection.ReleaseHeld(afterWait);
            if (!connection.closing && !connection.Flush()) connection.closing = true;
            if (!connection.closing) Serve(connection, afterWait);
            if (quitRequested) return;
        }
        // Done after serving, so a hello read in this turn still counts if its deadline passed
        // meanwhile.
        EndLateHellos(afterWait);
        connections.erase(
            std::remove_if(connections.begin(), connections.end(),
                           [](const auto& connection) { return connection->closing; }),
            connections.end());
        if ((watched[1].revents & POLLIN) != 0) AcceptClients(listener, false);
        if ((watched[2].revents & POLLIN) != 0) AcceptClients(tcpListener->descriptor, true);
    }
}

// Accepts until the queue is empty, so the listening socket must be non-blocking; otherwise the
// last accept4() would stall the other clients.
void Server::AcceptClients(int listeningSocket, bool overTcp) {
    for (;;) {
        files::FileDescriptor client(
            ::accept4(listeningSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client.IsOpen()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The client stays in the queue and keeps the listener readable, so without a
                // pause poll() would return at once, over and over.
                acceptPausedUntil = Connection::Clock::now() + std::chrono::milliseconds(100);
            }
            return;
        }
        if (overTcp) {
            // Anyone on the machine may connect; the token in the hello
            // decides. Replies are small and awaited: send them at once.
            const int noDelay = 1;
            ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        } else {
            // Only the user this Vorlane runs as may drive it.
            ucred peer{};
            socklen_t length = sizeof(peer);
            // A peer whose user cannot be determined is refused too. Refused peers use up no
            // connection id.
            if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                peer.uid != ::geteuid()) {
                continue;
            }
        }
        if (overTcp) MakeRoomForHello();
        connections.push_back(std::make_unique<Connection>(std::move(client), nextConnectionId++));
        connections.back()->awaitingHello = overTcp;
        connections.back()->helloDeadline = Connection::Clock::now() + kHelloTimeout;
    }
}

// Frees one place when the limit is reached, before the new client is added. It erases at once and
// shifts the connections behind, so it must not run during the event pass in Run.
void Server::MakeRoomForHello() {
    std::size_t waiting = 0;
    auto oldest = connections.end();
    for (auto connection = connections.begin(); connection != connections.end(); ++connection) {
        if (!(*connection)->awaitingHello || (*connection)->closing) continue;
        ++waiting;
        if (oldest == connections.end()) oldest = connection;
    }
    // Connections are kept in the order they came, so the first waiting one
    // is the oldest. It goes at once: its descriptor is what the new one needs.
    if (waiting >= kMaximumAwaitingHello) connections.erase(oldest);
}

void Server::EndLateHellos(Connection::Clock::time_point now) {
    for (const auto& connection : connections) {
        if (connection->awaitingHello && now >= connection->helloDeadline) {
            connection->closing = true;
        }
    }
}

// Reached just by TCP clients, so tcpListener is set. A wrong hello gets no reply, only the close.
void Server::Greet(Connection& connection, const std::string& line) {
    const std::optional<std::uint64_t> id = automation::AcceptHello(line, tcpListener->token);
    if (!id) {
        connection.closing = true;
        return;
    }
    connection.awaitingHello = false;
    // Answered here rather than by the handler, so a hello is not logged and no fault applies to
    // it.
    connection.Queue(automation::EncodeResult(*id, true));
    if (!connection.Flush()) connection.closing = true;
}

void Server::Serve(Connection& connection, Connection::Clock::time_point woken) {
    while (!connection.Busy()) {
        // A client says hello and waits for the answer before it sends more.
        if (connection.awaitingHello && connection.UnreadBytes() > kLongestHello) {
            connection.closing = true;
            return;
        }
        std::optional<std::string> line = connection.NextLine();
        if (!line) {
            // Looked at once NextLine has nothing more to give, so lines it still hands out are
            // answered first.
            if (connection.LineTooLong()) connection.closing = true;
            return;
        }
        if (connection.awaitingHello) {
            Greet(connection, *line);
            if (connection.closing) return;
            continue;
        }
        // Taken up now: for a client that waits for each reply, as the protocol asks, this
        // is when the request arrived.
        connection.State().requestArrived = woken;
        RequestHandler::Response response = handler.Handle(connection.State(), *line);
        // A hanging request leaves the connection idle, so later requests of the same client are
        // still answered.
        if (!response.reply) continue;
        if (response.delay.count() > 0) {
            // Hold takes the reply without its continuation. That suffices because the controls
            // alone fill a continuation, and they get no delay.
            connection.Hold(std::move(*response.reply), Connection::Clock::now() + response.delay);
            return;
        }
        connection.Queue(std::move(*response.reply));
        for (std::string& part : response.continuation) connection.Queue(std::move(part));
        // A partial write is no failure: the connection stays busy, the loop ends, and Run sends
        // the rest when the socket has room.
        if (!connection.Flush()) {
            connection.closing = true;
            return;
        }
        if (response.quit) {
            FinishSending(connection);
            quitRequested = true;
            return;
        }
    }
}

// The one second covers the whole rest, not each write, and other clients wait meanwhile. A
// timeout, an interrupted poll() or a failed write gives up on what is left.
void Server::FinishSending(Connection& connection) {
    const auto deadline = Connection::Clock::now() + std::chrono::seconds(1);
    while (connection.HasOutput()) {
        pollfd entry{connection.Socket(), POLLOUT, 0};
        const int wait = MillisecondsUntil(deadline, Connection::Clock::now());
        if (wait == 0 || ::poll(&entry, 1, wait) <= 0 || !connection.Flush()) return;
    }
}
