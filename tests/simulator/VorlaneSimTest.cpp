// The simulated Vorlane as a real process on a real socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "AutomationConnection.h"
#include "BuildPaths.h"
#include "CallLog.h"
#include "ChildProcess.h"
#include "Simulator.h"

using automation::AutomationConnection;
using automation::Operation;
using nlohmann::json;

namespace {

// An upper bound for each wait, not an expected duration. The polling loops below leave as soon as
// their condition holds, so the full ten seconds pass only when something fails to happen.
constexpr std::chrono::milliseconds kPatience{10000};

/// The reply to one raw line, or "closed" when the simulator ended the
/// connection (which may already show while the line is being sent).
json ReplyTo(AutomationConnection& client, const std::string& line) {
    // Sending is inside the try because the simulator may end the connection while the line is
    // still on its way. Only that kind of error becomes "closed"; any other is rethrown and fails
    // the test instead of passing for a closed connection.
    try {
        client.SendRaw(line);
    } catch (const automation::AutomationError& error) {
        if (error.GetKind() != automation::AutomationError::Kind::Closed) throw;
        return json("closed");
    }
    const std::optional<std::string> reply = client.ReceiveLine(kPatience);
    if (!reply) return json("closed");
    return json::parse(*reply);
}

/// The next line the simulator sends, parsed.
json ReplyLine(AutomationConnection& client) {
    // Sends nothing itself, so it can fetch the replies to several lines that went out in one
    // SendRaw, one reply per call.
    const std::optional<std::string> reply = client.ReceiveLine(kPatience);
    return reply ? json::parse(*reply) : json("closed");
}

}  // namespace

// One connection takes all the cases in turn, so each case also shows that the one before it left
// the connection open. Had it been closed, ReplyTo would give the string "closed" and the
// is_object check would fail.
TEST(VorlaneSim, MalformedRequestsGetErrorRepliesAndTheConnectionStays) {
    Simulator vorlane;
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    struct Case {
        const char* line;
        // Null where the line yields no usable id: it is not JSON, not an object, or its id is
        // absent, negative, fractional or a string. Otherwise the error must carry the request's
        // own id.
        json expectedId;
    };
    // The cases run from lines without a usable id, through a bad op or args, to arguments of the
    // wrong count, type or range. 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a
    // layer that exists, so the expected error shows that the number is refused and not truncated.
    const Case cases[] = {
        {"not json\n", nullptr},
        {"[1,2]\n", nullptr},
        {"\n", nullptr},
        {"{\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":-1,\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":1.5,\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":\"7\",\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":8,\"args\":[]}\n", 8},
        {"{\"id\":9,\"op\":5,\"args\":[]}\n", 9},
        {"{\"id\":10,\"op\":\"NoSuchThing\",\"args\":[]}\n", 10},
        {"{\"id\":11,\"op\":\"Go\"}\n", 11},
        {"{\"id\":12,\"op\":\"Go\",\"args\":{}}\n", 12},
        {"{\"id\":13,\"op\":\"SwitchLayer\",\"args\":[]}\n", 13},
        {"{\"id\":14,\"op\":\"SwitchLayer\",\"args\":[1,2]}\n", 14},
        {"{\"id\":15,\"op\":\"SwitchLayer\",\"args\":[\"1\"]}\n", 15},
        {"{\"id\":16,\"op\":\"SwitchLayer\",\"args\":[1.5]}\n", 16},
        {"{\"id\":17,\"op\":\"SwitchLayer\",\"args\":[4294967297]}\n", 17},
        {"{\"id\":18,\"op\":\"SetAutoLive\",\"args\":[1]}\n", 18},
        {"{\"id\":19,\"op\":\"GetShotIDByName\",\"args\":[null]}\n", 19},
        {"{\"id\":20,\"op\":\"sim.SetLayer\",\"args\":[1,[\"a\",2]]}\n", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const json reply = ReplyTo(client, c.line);
        // Has to stop the test, because indexing the string "closed" by a key in the lines below
        // would throw.
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["id"], c.expectedId);
        EXPECT_TRUE(reply["error"].is_string());
        EXPECT_FALSE(reply.contains("result"));
    }
    // An ordinary request on the same connection still gets its result. Comparing the whole object
    // also rules out an additional error member.
    EXPECT_EQ(ReplyTo(client, "{\"id\":99,\"op\":\"IsVorlaneRunning\",\"args\":[]}\n"),
              json({{"id", 99}, {"result", true}}));
}

TEST(VorlaneSim, ALineBeyondOneMebibyteEndsTheConnection) {
    Simulator vorlane;
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    // Exactly the limit is still a line: it is answered (with an error).
    std::string longest(std::size_t{1} << 20, ' ');
    // The limit counts the bytes before the newline: 1048576 spaces are answered, 1048577 end the
    // connection. Spaces alone are no JSON, hence the error. On "closed", contains would return
    // false and fail the check.
    EXPECT_TRUE(ReplyTo(client, longest + "\n").contains("error"));
    EXPECT_EQ(ReplyTo(client, std::string((std::size_t{1} << 20) + 1, ' ') + "\n"), json("closed"));
    // Others are still served.
    EXPECT_EQ(vorlane.Call("IsVorlaneRunning"), json(true));
}

TEST(VorlaneSim, TheCallLogKeepsTheNewestRequestsWithinItsSize) {
    Simulator vorlane;
    // Reading the log empties it, so this drops whatever was recorded before the test's own
    // requests.
    vorlane.Call("sim.Calls");
    // Arguments of almost a mebibyte each: more of them than the log holds.
    const std::size_t argumentBytes = 1000 * 1000;
    // The division gives the most arguments that could fit, and eight more are sent, so the log
    // has to drop some. With a limit of 8388608 bytes, for example, this would be 8 + 8 = 16
    // requests, of which at most 8 fit.
    const std::size_t requests = CallLog::kDefaultByteLimit / argumentBytes + 8;
    for (std::size_t request = 0; request < requests; ++request) {
        // The number before the colon identifies the request later on. The padding brings each
        // name to exactly argumentBytes, and as no shot is called that, the reply is 0.
        std::string name = std::to_string(request) + ":";
        name.resize(argumentBytes, 'x');
        EXPECT_EQ(vorlane.Call("GetShotIDByName", {name}), json(0));
    }
    const json calls = vorlane.Call("sim.Calls");
    ASSERT_TRUE(calls.is_array());
    ASSERT_FALSE(calls.empty());
    EXPECT_LT(calls.size(), requests);
    // The dump has no whitespace, and the 2 leaves room for the array's own brackets around the
    // entries.
    EXPECT_LE(calls.dump().size(), CallLog::kDefaultByteLimit + 2);
    // Oldest first, and the newest is the last one sent.
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const std::string name = calls[index]["args"][0];
        // With 16 requests sent and 8 kept, index 0 must hold request 16 - 8 + 0 = 8 and index 7
        // request 15. A gap, a wrong order or a dropped newest request would break this sum.
        EXPECT_EQ(name.substr(0, name.find(':')), std::to_string(requests - calls.size() + index));
        EXPECT_EQ(calls[index]["op"], "GetShotIDByName");
    }
    // Nothing is left after the reading above, and that reading is not recorded as a request
    // either.
    EXPECT_EQ(vorlane.Call("sim.Calls"), json::array());
}

TEST(VorlaneSim, TheTimedCallLogStampsRequestsOnTheMachinesMonotonicClock) {
    Simulator vorlane;
    vorlane.Call("sim.TimedCalls");
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    // The stamps of two processes can be compared because steady_clock is the monotonic clock of
    // the whole system on Linux. Rounding both ends down to whole microseconds keeps them in line
    // with stamps that are whole microseconds too.
    const auto microseconds = [](std::chrono::steady_clock::time_point time) {
        return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch())
            .count();
    };
    std::vector<std::pair<long long, long long>> sent;
    for (int call = 0; call < 3; ++call) {
        const auto before = std::chrono::steady_clock::now();
        client.Call(Operation::IsVorlaneRunning);
        sent.emplace_back(microseconds(before), microseconds(std::chrono::steady_clock::now()));
        // The pause keeps the three time windows apart, so a stamp fits only the window of its own
        // request and a swapped or shifted entry is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const json calls = vorlane.Call("sim.TimedCalls");
    // Exactly the three calls: neither earlier requests nor the two readings of the log may show
    // up.
    ASSERT_EQ(calls.size(), sent.size());
    for (std::size_t index = 0; index < sent.size(); ++index) {
        const long long arrived = calls[index]["at"];
        // This program's clock read before the request left and after its reply came.
        EXPECT_GE(arrived, sent[index].first) << index;
        EXPECT_LE(arrived, sent[index].second) << index;
    }
}

TEST(VorlaneSim, PrintsOnlyItsSocketPathWhenReady) {
    char pattern[] = "/tmp/vorlane-ready-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    const std::string directory = ::mkdtemp(pattern);
    const std::string path = directory + "/automation.sock";
    ChildProcess::Options options;
    options.program = build_paths::SimulatorProgram();
    options.arguments = {"--socket", path};
    ChildProcess simulator(options);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The newline completes the path, and the simulator prints it when its socket is ready.
    // Connecting any earlier could find no socket there.
    while (simulator.Stdout().find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    AutomationConnection client(path, kPatience);
    EXPECT_EQ(client.Call(Operation::SimQuit), nullptr);
    EXPECT_EQ(simulator.WaitForExit(kPatience), 0);
    // Compared only after the process has ended, so that output written while it was quitting
    // counts as well.
    EXPECT_EQ(simulator.Stdout(), path + "\n");
    EXPECT_EQ(simulator.Stderr(), "");
    ::rmdir(directory.c_str());
}

TEST(VorlaneSim, ABadCommandLineOrShowFileEndsItWithAMessage) {
    char pattern[] = "/tmp/vorlane-badargs-XXXXXX";
    const std::string directory = ::mkdtemp(pattern);
    const std::string socket = directory + "/s.sock";
    const std::string notJson = directory + "/not.json";
    const std::string wrongShape = directory + "/wrong.json";
    // Each temporary stream is closed at the end of its statement, so the text is in the file
    // before a simulator reads it. The first text breaks off and does not parse; the second
    // parses, but has a number where a shot's name belongs.
    std::ofstream(notJson) << "{\"layers\": [";
    std::ofstream(wrongShape) << "{\"layers\": [[1]]}";
    // From the third entry on, the first socket path is a usable one, so only the rest of the
    // command line can be the reason for the refusal.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--bogus"},
        {"--socket"},
        {"--socket", socket, "--socket", socket},
        {"--socket", socket, "--show"},
        {"--socket", socket, "--show", directory + "/missing.json"},
        {"--socket", socket, "--show", notJson},
        {"--socket", socket, "--show", wrongShape},
    };
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ChildProcess::Options options;
        options.program = build_paths::SimulatorProgram();
        options.arguments = arguments;
        ChildProcess simulator(options);
        // A status of 1 means that the program ended itself; death by a signal would show as 128
        // plus its number, such as 134 for SIGABRT.
        EXPECT_EQ(simulator.WaitForExit(kPatience), 1);
        EXPECT_EQ(simulator.Stdout(), "");
        EXPECT_NE(simulator.Stderr().find("vorlane-sim"), std::string::npos) << simulator.Stderr();
        EXPECT_NE(::access(socket.c_str(), F_OK), 0);
    }
    ::unlink(notJson.c_str());
    ::unlink(wrongShape.c_str());
    ::rmdir(directory.c_str());
}

TEST(VorlaneSim, OpensTheShowFileItIsGiven) {
    Simulator vorlane(Simulator::ForShow({{"layers", {{"Solo"}}}, {"broadcasting", true}}));
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    EXPECT_EQ(client.Call(Operation::IsBroadcasting), true);
    EXPECT_EQ(client.Call(Operation::SwitchLayer, {1}), true);
    // The only shot in the file is expected at index 2, not 1. Index 3 lies past the end and gives
    // null, not an error.
    EXPECT_EQ(client.Call(Operation::GetShotNameWithIndex, {2}), "Solo");
    EXPECT_EQ(client.Call(Operation::GetShotNameWithIndex, {3}), nullptr);
}

TEST(VorlaneSim, ServesManyConnectionsEachWithItsOwnSelection) {
    Simulator vorlane;
    const json layers = vorlane.Call("sim.State")["layers"];
    std::vector<AutomationConnection> clients;
    for (int index = 0; index < 64; ++index) {
        clients.emplace_back(vorlane.SocketPath(), kPatience);
        // The index runs through layers 1 to 5 again and again: client 7 selects layer 3 and is
        // compared with layers[2] below. The counts are read only after all clients have switched,
        // so a selection shared between connections would leave everyone on layer 4, the last one
        // chosen.
        EXPECT_EQ(clients.back().Call(Operation::SwitchLayer, {index % 5 + 1}), true);
    }
    for (int index = 0; index < 64; ++index) {
        EXPECT_EQ(clients[static_cast<std::size_t>(index)].Call(Operation::GetShotCount),
                  layers[static_cast<std::size_t>(index % 5)]["shots"].size());
    }
}

TEST(VorlaneSim, AHungOrDelayedRequestHoldsUpOnlyItsOwnConnection) {
    Simulator vorlane;
    vorlane.Call("sim.Fault", {"Go", "hang", 0});
    vorlane.Call("sim.Fault", {"IsRecording", "delay", 300});
    AutomationConnection hung(vorlane.SocketPath(), kPatience);
    AutomationConnection delayed(vorlane.SocketPath(), kPatience);
    // Sent raw because Call would wait for a reply that does not come. Request 1 stays unanswered,
    // so the next line this connection receives is the reply to request 2.
    hung.SendRaw("{\"id\":1,\"op\":\"Go\",\"args\":[]}\n");
    // Two requests at once: the second waits for the delayed first, and
    // the replies come in order.
    delayed.SendRaw(
        "{\"id\":1,\"op\":\"IsRecording\",\"args\":[]}\n{\"id\":2,\"op\":\"IsBroadcasting\","
        "\"args\":[]}\n");

    AutomationConnection other(vorlane.SocketPath(), kPatience);
    EXPECT_EQ(other.Call(Operation::IsVorlaneRunning), true);
    EXPECT_EQ(ReplyLine(delayed), json({{"id", 1}, {"result", false}}));
    EXPECT_EQ(ReplyLine(delayed), json({{"id", 2}, {"result", false}}));

    // The hung connection still serves what follows.
    EXPECT_EQ(ReplyTo(hung, "{\"id\":2,\"op\":\"Initialize\",\"args\":[]}\n"),
              json({{"id", 2}, {"result", true}}));
}

TEST(VorlaneSim, ACleanExitRemovesTheSocket) {
    for (const char* how : {"SIGTERM", "SIGINT", "sim.Quit"}) {
        SCOPED_TRACE(how);
        Simulator vorlane;
        const std::string how_ = how;
        if (how_ == "sim.Quit") {
            EXPECT_EQ(vorlane.Call("sim.Quit"), nullptr);
        } else {
            ::kill(vorlane.Pid(), how_ == "SIGTERM" ? SIGTERM : SIGINT);
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Lets the process end by itself before Stop is called, so that the status checked is the
        // one of its own exit.
        while (vorlane.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(vorlane.Stop(), 0);
        EXPECT_NE(::access(vorlane.SocketPath().c_str(), F_OK), 0)
            << "the socket file is still there";
    }
}

namespace {

/// Whether `pid` is a process that still runs (a zombie does not).
bool ProcessRuns(pid_t pid) {
    // The first three words are the pid, the program's name in parentheses and the state.
    // Splitting at whitespace works as long as the name has no space, as with vorlane-sim. Once
    // the process is gone the file cannot be read, and the answer is false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(status >> pidText >> name >> state)) return false;
    return state != "Z" && state != "X";
}

}  // namespace

TEST(VorlaneSim, EndsWithATestThatDiesWithoutCleaningUp) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        // A test that starts a simulator and then dies on the spot.
        Simulator vorlane;
        // The pid goes first because its size is fixed: the reader takes that many bytes and knows
        // the rest to be the directory. The child leaves through _exit, which runs no destructors,
        // so its Simulator gets no chance to clean up.
        const pid_t simulator = vorlane.Pid();
        const std::string directory = vorlane.Directory();
        if (::write(report[1], &simulator, sizeof(simulator)) != sizeof(simulator) ||
            ::write(report[1], directory.data(), directory.size()) !=
                static_cast<ssize_t>(directory.size())) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t simulator = -1;
    ASSERT_EQ(::read(report[0], &simulator, sizeof(simulator)),
              static_cast<ssize_t>(sizeof(simulator)));
    // Zero-filled and read with one byte to spare, so the text is terminated although the child
    // sends no terminator.
    char directory[256] = {};
    ASSERT_GT(::read(report[0], directory, sizeof(directory) - 1), 0);
    ::close(report[0]);
    ::waitpid(test, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The simulator is a grandchild of this process, so waitpid cannot be used on it and its state
    // is polled instead.
    while (ProcessRuns(simulator) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(ProcessRuns(simulator));
    std::error_code ignored;
    // The dead test left its directory behind. The error_code overload keeps a failed removal from
    // throwing.
    std::filesystem::remove_all(directory, ignored);
}
