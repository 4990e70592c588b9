// The client connection: against the real simulator, and against a scripted
// endpoint in the test for replies no well-behaved Vorlane would send.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "AutomationConnection.h"
#include "Simulator.h"

using automation::AutomationConnection;
using automation::AutomationError;
using automation::Operation;
using nlohmann::json;
using Kind = automation::AutomationError::Kind;
using namespace std::chrono_literals;

namespace {

/// A Unix socket endpoint that answers each request line as the test says.
/// It serves one connection at a time on its own thread.
class ScriptedEndpoint {
public:
    /// What to write back for a request: the bytes to send, or nothing to
    /// close the connection instead.
    using Answer = std::function<std::optional<std::string>(const json& request)>;

    /// With `trickle`, replies go out a few bytes at a time.
    explicit ScriptedEndpoint(Answer script, bool trickle = false)
        : answer(std::move(script)), trickle(trickle) {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array. The fresh
        // directory gives each endpoint a socket path of its own.
        char pattern[] = "/tmp/vorlane-scripted-XXXXXX";
        directory = ::mkdtemp(pattern);
        path = directory + "/endpoint.sock";
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has 42 characters, well within the 108 bytes that sun_path has on Linux.
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
        // Started last, when the socket is already listening: the thread finds every member ready,
        // and a client may connect as soon as the constructor returns.
        server = std::thread([this] { Serve(); });
    }

    ~ScriptedEndpoint() {
        // The flag must come before the join, since Serve runs until it sees it; an idle wait
        // notices within about 20 ms. The descriptor is closed only after the join, when the
        // thread no longer uses it.
        stop = true;
        server.join();
        ::close(listener);
        ::unlink(path.c_str());
        ::rmdir(directory.c_str());
    }

    const std::string& Path() const { return path; }
    int Connections() const { return connections; }

private:
    // Waits in slices of 20 ms so that a stop request is noticed. A hang-up or socket error also
    // counts as readable; the read that follows then reports it. False means only that the
    // endpoint is stopping.
    bool Readable(int fd) {
        while (!stop) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void Serve() {
        while (Readable(listener)) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            ++connections;
            std::string buffer;
            bool open = true;
            while (open && Readable(client)) {
                char chunk[4096];
                const ssize_t count = ::read(client, chunk, sizeof(chunk));
                // End of stream or an error ends this client, and the outer loop goes back to
                // accepting.
                if (count <= 0) break;
                buffer.append(chunk, static_cast<std::size_t>(count));
                // One read may bring several requests or part of one. Whole lines are answered in
                // order, and an unfinished rest stays in the buffer for the next read.
                for (std::size_t end; open && (end = buffer.find('\n')) != std::string::npos;) {
                    const json request = json::parse(buffer.substr(0, end));
                    buffer.erase(0, end + 1);
                    const std::optional<std::string> reply = answer(request);
                    if (!reply) {
                        open = false;
                    } else {
                        // With trickle, 10 bytes leave as 3, 3, 3 and 1. An empty reply makes the
                        // piece 0 without trickle, but the loop then has nothing to do: nothing is
                        // sent and the connection stays open.
                        const std::size_t piece = trickle ? 3 : reply->size();
                        for (std::size_t at = 0; open && at < reply->size(); at += piece) {
                            const std::size_t size = std::min(piece, reply->size() - at);
                            // Without MSG_NOSIGNAL, a client that has already hung up would raise
                            // SIGPIPE and end the whole test program. A partial send is treated
                            // like a failure and closes the connection.
                            open = ::send(client, reply->data() + at, size, MSG_NOSIGNAL) ==
                                   static_cast<ssize_t>(size);
                            if (trickle) std::this_thread::sleep_for(1ms);
                        }
                    }
                }
            }
            ::close(client);
        }
    }

    Answer answer;
    bool trickle;
    std::string directory;
    std::string path;
    int listener = -1;
    std::atomic<bool> stop{false};
    // Counted on the serving thread and read by the test, hence atomic.
    std::atomic<int> connections{0};
    std::thread server;
};

// Echoes the request's id and pastes the rest in as raw JSON text, so a test can form wrong
// replies too. With id 4 and "result":true the line is {"id":4,"result":true} and a line feed.
std::string Reply(const json& request, const std::string& rest) {
    return "{\"id\":" + request["id"].dump() + "," + rest + "}\n";
}

// Returns the kind of the error the call throws. A call that succeeds marks the test as failed,
// and the kind returned then is just a filler. Other exceptions pass through.
Kind KindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AutomationError& error) {
        return error.GetKind();
    }
    ADD_FAILURE() << "no AutomationError";
    return Kind::InvalidRequest;
}

}  // namespace

TEST(AutomationConnection, MalformedRepliesFailTheCallAndDropTheConnection) {
    const struct {
        const char* name;
        std::function<std::optional<std::string>(const json&)> answer;
        Kind expected;
    } cases[] = {
        {"not JSON", [](const json&) { return std::string("hello\n"); }, Kind::BadReply},
        {"another id",
         [](const json& r) {
             // A well-formed reply to a request nobody made: the id is one higher than the one
             // sent.
             return Reply(json{{"id", r["id"].get<int>() + 1}}, "\"result\":true");
         },
         Kind::BadReply},
        {"a string for a bool", [](const json& r) { return Reply(r, "\"result\":\"true\""); },
         Kind::BadReply},
        {"no id", [](const json&) { return std::string("{\"result\":true}\n"); }, Kind::BadReply},
        {"closed", [](const json&) { return std::nullopt; }, Kind::Closed},
        {"silence", [](const json&) { return std::string(); }, Kind::Timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the endpoint, whose thread reads it through a reference: the endpoint is
        // destroyed first and joins that thread.
        bool wellBehaved = false;
        ScriptedEndpoint endpoint([&](const json& request) -> std::optional<std::string> {
            if (wellBehaved) return Reply(request, "\"result\":true");
            return c.answer(request);
        });
        AutomationConnection client(endpoint.Path(), 300ms);
        EXPECT_EQ(KindOf([&] { client.Call(Operation::IsVorlaneRunning); }), c.expected);
        EXPECT_FALSE(client.IsConnected());
        wellBehaved = true;
        EXPECT_EQ(client.Call(Operation::IsVorlaneRunning), true);  // on a new connection
        // One connection was dropped and one opened by the second call. In the silent case the
        // endpoint gets to the second only because the client closed the first, since it serves
        // one at a time.
        EXPECT_EQ(endpoint.Connections(), 2);
    }
}

// Pieces of three bytes cut through a character: with a one-digit id, the two bytes of ü are bytes
// 20 and 21, counted from 0, and the seventh piece ends at byte 20.
TEST(AutomationConnection, AReplyArrivingInPiecesIsPutTogether) {
    ScriptedEndpoint endpoint(
        [](const json& request) -> std::optional<std::string> {
            // The literal is split after \x9F because the following e is a hex digit and would be
            // read as part of the escape.
            return Reply(request,
                         "\"result\":\"Gr\xC3\xBC\xC3\x9F"
                         "e\"");
        },
        true);
    AutomationConnection client(endpoint.Path(), 5000ms);
    EXPECT_EQ(client.Call(Operation::GetShotNameWithIndex, {1}), "Grüße");
    EXPECT_EQ(client.Call(Operation::GetShotNameWithIndex, {2}), "Grüße");
    // The second call used the same connection, so nothing of the first reply was left over to
    // spoil it.
    EXPECT_EQ(endpoint.Connections(), 1);
}

TEST(AutomationConnection, AnErrorReplyKeepsTheConnection) {
    Simulator vorlane;
    vorlane.Call("sim.Fault", {"SwitchLayer", "error", 0});
    AutomationConnection client(vorlane.SocketPath(), 10000ms);
    try {
        client.Call(Operation::SwitchLayer, {1});
        FAIL() << "no error";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.GetKind(), Kind::ErrorReply);
        EXPECT_STREQ(error.what(), "injected fault");
    }
    EXPECT_TRUE(client.IsConnected());
    // The injected error kept SwitchLayer from being carried out, so no layer is selected and the
    // count is 0.
    EXPECT_EQ(client.Call(Operation::GetShotCount), 0);
    const json calls = vorlane.Call("sim.Calls");
    // The failed SwitchLayer is logged as well, while the sim calls are not. Equal connection
    // numbers show that the client did not reconnect in between.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["conn"], calls[1]["conn"]);
}

TEST(AutomationConnection, ANeverAnsweredCallEndsAtTheTimeOut) {
    Simulator vorlane;
    vorlane.Call("sim.Fault", {"IsRecording", "hang", 0});
    const auto timeout = 400ms;
    AutomationConnection client(vorlane.SocketPath(), timeout);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindOf([&] { client.Call(Operation::IsRecording); }), Kind::Timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited, timeout + 5s);  // generous: the machine may be busy
    EXPECT_FALSE(client.IsConnected());

    // Replaces the hang: 50 ms is well below the 400 ms limit, and the call has to open a new
    // connection first.
    vorlane.Call("sim.Fault", {"IsRecording", "delay", 50});
    EXPECT_EQ(client.Call(Operation::IsRecording), false);  // slow but in time
}

TEST(AutomationConnection, NoApplicationMeansTheConnectionFails) {
    char pattern[] = "/tmp/vorlane-absent-XXXXXX";
    const std::string directory = ::mkdtemp(pattern);
    const std::string plainFile = directory + "/file";
    ::close(::creat(plainFile.c_str(), 0600));
    // A name of 120 characters cannot fit into a Unix socket address, which holds 108 bytes on
    // Linux. It must fail like a missing socket and not be cut short.
    for (const std::string& path : {directory + "/missing.sock", plainFile,
                                    directory + "/" + std::string(120, 'x'), std::string()}) {
        // Built outside KindOf, so the constructor must not throw: connecting is left to the first
        // call.
        AutomationConnection client(path, 1000ms);
        EXPECT_EQ(KindOf([&] { client.Call(Operation::IsVorlaneRunning); }), Kind::ConnectFailed)
            << path;
    }
    ::unlink(plainFile.c_str());
    ::rmdir(directory.c_str());
}

TEST(AutomationConnection, ArgumentsThatDoNotFitAreRefusedBeforeSending) {
    ScriptedEndpoint endpoint([](const json& request) -> std::optional<std::string> {
        return Reply(request, "\"result\":true");
    });
    AutomationConnection client(endpoint.Path(), 1000ms);
    // Too few, a wrong type, too many, out of range, and not an array. 4294967296 is 2^32, which
    // would turn into 0 if it were cut to 32 bits. Braces build an array, so json{"1"} is ["1"].
    for (const json& arguments :
         {json::array(), json{"1"}, json{1, 2}, json{4294967296LL}, json::object()}) {
        EXPECT_EQ(KindOf([&] { client.Call(Operation::SwitchLayer, arguments); }),
                  Kind::InvalidRequest)
            << arguments.dump();
    }
    // The arguments are checked before the client even connects.
    EXPECT_EQ(endpoint.Connections(), 0);
}
