// vorlane-sim --tcp: the TCP endpoint on 127.0.0.1, its endpoint file and
// its token, as Vorlane serves them on Windows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AutomationConnection.h"
#include "BuildPaths.h"
#include "ChildProcess.h"
#include "Handshake.h"
#include "Simulator.h"

using automation::AutomationAddress;
using automation::AutomationConnection;
using automation::AutomationError;
using automation::ClientSocket;
using automation::Operation;
using nlohmann::json;

namespace {

// Runs the simulator as a process with its TCP endpoint switched on and examines that endpoint
// from both sides. Raw loopback connections show what a first line gets back, while
// AutomationConnection shows how the client judges the endpoint file and connects with what it
// holds. The port and token reach the tests through that file, so it is read once the simulator is
// up and again after a restart. Several tests then ask the simulator for its call log, to prove
// which requests got through.
constexpr std::chrono::milliseconds kPatience{10000};

// TCP comes in addition to the Unix socket, so a test can still use SocketPath beside it.
Simulator::Options OverTcp() {
    Simulator::Options options;
    options.tcp = true;
    return options;
}

automation::EndpointFile EndpointOf(const Simulator& vorlane) {
    // A file that can't be read becomes empty text, which gives no endpoint either, so a missing
    // and a malformed file both end in the exception below.
    const std::optional<automation::EndpointFile> endpoint = automation::ParseEndpointFile(
        automation::ReadEndpointText(vorlane.EndpointFile()).value_or(""));
    if (!endpoint) throw std::runtime_error("no valid endpoint file at " + vorlane.EndpointFile());
    return *endpoint;
}

/// Everything the endpoint sends on a raw TCP connection after `line`, up to
/// the end of the stream or, when it stays open, the first line.
std::string AnswerToFirstLine(std::uint16_t port, const std::string& line) {
    // One deadline covers both connecting and waiting for the answer, so the two together share
    // the same ten seconds.
    const auto deadline = ClientSocket::Clock::now() + kPatience;
    ClientSocket socket = ClientSocket::ConnectLoopback(port, deadline);
    std::string_view rest = line;
    while (!rest.empty()) {
        // A send may take only part of the text, so what is left goes round again. At any outcome
        // but Moved the loop ends, and the reading below tells what the endpoint did.
        const ClientSocket::Transfer sent = socket.Send(rest);
        if (sent.outcome != ClientSocket::Transfer::Outcome::Moved) break;
        rest.remove_prefix(sent.count);
    }
    std::string answer;
    // Ends with a whole line, a closed connection or the deadline. An answer with neither a line
    // end nor the closed mark therefore means that time ran out.
    while (answer.find('\n') == std::string::npos && socket.WaitUntilReadable(deadline)) {
        char buffer[4096];
        const ClientSocket::Transfer received = socket.Receive(buffer, sizeof(buffer));
        if (received.outcome == ClientSocket::Transfer::Outcome::Moved) {
            answer.append(buffer, received.count);
        } else if (received.outcome != ClientSocket::Transfer::Outcome::WouldBlock) {
            // An orderly end and a broken connection count alike. Text received earlier stays in
            // front of the mark, so a result of "<closed>" alone also proves that no reply was
            // sent.
            return answer + "<closed>";
        }
    }
    return answer;
}

AutomationError::Kind KindOf(AutomationConnection& client) {
    try {
        client.Call(Operation::IsVorlaneRunning);
    } catch (const AutomationError& error) {
        return error.GetKind();
    }
    ADD_FAILURE() << "the call went through";
    // Reached only when no error was thrown. The callers here expect ConnectFailed, so their
    // comparison fails as well.
    return AutomationError::Kind::InvalidRequest;
}

}  // namespace

TEST(TcpEndpoint, TheEndpointFileNamesTheListeningPortAndAFreshTokenForTheUserAlone) {
    Simulator vorlane(OverTcp());
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in place of the file would fail the regular
    // file check below.
    ASSERT_EQ(::lstat(vorlane.EndpointFile().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask keeps the set-user, set-group and sticky bits, so those must be clear too, not just
    // the permissions of others.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const automation::EndpointFile first = EndpointOf(vorlane);

    AutomationConnection client(AutomationAddress::TcpEndpoint(vorlane.EndpointFile()), kPatience);
    EXPECT_EQ(client.Call(Operation::SwitchLayer, {1}), true);
    // The name depends on the layer selected by the call before, so both must travel over the same
    // connection.
    EXPECT_EQ(client.Call(Operation::GetShotNameWithIndex, {1}), "Clear Layer");
    // The hello is no binding request: the log holds the two calls alone.
    const json calls = vorlane.Call("sim.Calls");
    ASSERT_EQ(calls.size(), 2u) << calls.dump();
    EXPECT_EQ(calls[0]["op"], "SwitchLayer");

    vorlane.Restart();
    const automation::EndpointFile second = EndpointOf(vorlane);
    EXPECT_NE(second.token, first.token);
    // The client reads the file again when it reconnects.
    EXPECT_THROW(client.Call(Operation::IsVorlaneRunning), AutomationError);
    // The call before met the connection broken by the restart and threw instead of trying again.
    // This one opens a new connection, which needs the new token.
    EXPECT_EQ(client.Call(Operation::IsVorlaneRunning), true);
}

TEST(TcpEndpoint, AConnectionThatDoesNotOpenWithTheRightHelloIsClosedWithoutAReply) {
    Simulator vorlane(OverTcp());
    const automation::EndpointFile endpoint = EndpointOf(vorlane);
    std::string wrong = endpoint.token;
    // Changes a single digit to one that surely differs from it, so the token is wrong but keeps
    // its length.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    // The rows are a token with one wrong digit, its first 32 characters, an empty one, two
    // requests with no hello before them, a hello with the right token given twice, and text that
    // is not JSON. Had the sim.Quit row been obeyed, the simulator would be gone, which the
    // Running check below would show.
    const std::string lines[] = {
        automation::EncodeHello(1, wrong),
        automation::EncodeHello(1, endpoint.token.substr(0, 32)),
        automation::EncodeHello(1, ""),
        "{\"id\":1,\"op\":\"IsVorlaneRunning\",\"args\":[]}\n",
        "{\"id\":1,\"op\":\"sim.Quit\",\"args\":[]}\n",
        "{\"id\":1,\"op\":\"hello\",\"args\":[\"" + endpoint.token + "\",\"" + endpoint.token +
            "\"]}\n",
        "not json at all\n",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(AnswerToFirstLine(endpoint.port, line), "<closed>") << line;
    }
    EXPECT_EQ(vorlane.Call("sim.Calls"), json::array());
    EXPECT_TRUE(vorlane.Running());

    // The right token is answered under the id that was sent; 41 instead of 1 shows that the id is
    // taken from the hello.
    EXPECT_EQ(AnswerToFirstLine(endpoint.port, automation::EncodeHello(41, endpoint.token)),
              "{\"id\":41,\"result\":true}\n");
}

// An endpoint file tells the client where to send every call: the client
// believes only one that no other user could have written or swapped.
TEST(TcpEndpoint, TheClientBelievesOnlyAnEndpointFileOfItsOwnUserAlone) {
    Simulator vorlane(OverTcp());
    const std::string text = automation::ReadEndpointText(vorlane.EndpointFile()).value();
    // Every copy holds the running simulator's real port and token, so only the modes decide
    // whether the client connects.
    const std::string folder = vorlane.Directory() + "/copies";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct {
        const char* what;
        mode_t folderMode, fileMode;
        const char* refusal;
    } cases[] = {
        {"private, as the application writes it", 0700, 0600, nullptr},
        {"a file others may write", 0700, 0666, "open to group or others"},
        {"a file others may read", 0700, 0644, "open to group or others"},
        {"in a folder others may write", 0777, 0600, "is open to group or others"},
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file.what);
        const std::string path = folder + "/endpoint.json";
        std::ofstream(path) << text;
        // The umask limits the mode of a newly created file, so chmod is needed to get exactly the
        // row's mode, such as 0666.
        ASSERT_EQ(::chmod(path.c_str(), file.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), file.folderMode), 0);
        AutomationConnection client(AutomationAddress::TcpEndpoint(path), kPatience);
        if (file.refusal == nullptr) {
            EXPECT_EQ(client.Call(Operation::IsVorlaneRunning), true);
            // Skips the chmod at the end of the loop, which this row can do without: its folder is
            // 0700 already.
            continue;
        }
        try {
            // The file is judged while connecting, so the refusal must come before any call is
            // made.
            client.Connect();
            ADD_FAILURE() << "connected";
        } catch (const AutomationError& error) {
            EXPECT_EQ(error.GetKind(), AutomationError::Kind::ConnectFailed);
            EXPECT_NE(std::string(error.what()).find(file.refusal), std::string::npos)
                << error.what();
        }
        // Makes the folder private again, so that the next row is refused or accepted for its own
        // modes alone.
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    }
}

// Linux lists each open descriptor of a process as an entry under /proc/<pid>/fd, so counting
// entries counts descriptors. It is a snapshot of a running process, and the iterator throws if
// that process is gone.
std::size_t DescriptorsOf(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++count;
    }
    return count;
}

// Anyone on the machine can connect to the port. Another user holding
// hundreds of connections that never say hello gets no more than 64 of them
// kept, each for 2 s at most, and the owner's calls on both endpoints are
// answered meanwhile.
TEST(TcpEndpoint, SilentConnectionsOfOthersAreBoundedAndTheOwnerIsServed) {
    Simulator vorlane(OverTcp());
    const automation::EndpointFile endpoint = EndpointOf(vorlane);
    // Far above the 64 that may be kept, so most of these connections have to be closed by number
    // before age matters.
    constexpr int kHeld = 600;
    // Holds its connections for 5 s, then says how many the simulator closed.
    const std::string attack =
        "import socket, sys, time\n"
        "held = []\n"
        "for _ in range(" +
        std::to_string(kHeld) +
        "):\n"
        "    s = socket.create_connection(('127.0.0.1', " +
        std::to_string(endpoint.port) +
        "))\n"
        "    held.append(s)\n"
        "print('held', len(held), flush=True)\n"
        "time.sleep(5)\n"
        "closed = 0\n"
        "for s in held:\n"
        "    s.setblocking(False)\n"
        "    try:\n"
        "        closed += s.recv(1) == b''\n"
        "    except BlockingIOError:\n"
        "        pass\n"
        "    except OSError:\n"
        "        closed += 1\n"
        "print('closed', closed, flush=True)\n";
    ChildProcess::Options options;
    options.program = "/usr/bin/python3";
    options.arguments = {"-c", attack};
    // Only root can take on another user, so the script then runs as nobody through setpriv.
    // Otherwise its connections come from the user running the test.
    if (::geteuid() == 0) {
        // Both insertions go to the front, so they are made in reverse: first the interpreter's
        // path, then the setpriv options before it. The command becomes setpriv, its options,
        // /usr/bin/python3, -c and the script.
        options.arguments.insert(options.arguments.begin(), options.program);
        options.arguments.insert(options.arguments.begin(),
                                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        options.program = "setpriv";
    }
    ChildProcess attacker(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the script's first line and stops early if the script ends, so a missing
    // interpreter does not cost the full 30 s.
    while (attacker.Stdout().find("held") == std::string::npos && attacker.Running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(attacker.Stdout().find("held " + std::to_string(kHeld)), std::string::npos)
        << attacker.Stderr();
    // Allows the 64 kept connections and 16 more for the simulator's other descriptors. Holding
    // all 600 would go far past the 80.
    EXPECT_LT(DescriptorsOf(vorlane.Pid()), 64u + 16u);

    AutomationConnection overSocket(vorlane.SocketPath(), kPatience);
    AutomationConnection overTcp(AutomationAddress::TcpEndpoint(vorlane.EndpointFile()), kPatience);
    // Both connections are made and used while the script still sleeps on its own, so the owner
    // competes with them for a place.
    for (AutomationConnection* owner : {&overSocket, &overTcp}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(owner->Call(Operation::IsVorlaneRunning), true);
        // Well within one call time-out, on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    }
    // The script counts after 5 s, well past the 2 s limit. An empty read or a socket error counts
    // as closed, and a read that would block counts as still open, so one surviving connection
    // would bring the number below 600.
    ASSERT_EQ(attacker.WaitForExit(std::chrono::seconds(30)), 0) << attacker.Stderr();
    // After their 2 s every one of them was closed, by age or by number.
    EXPECT_NE(attacker.Stdout().find("closed " + std::to_string(kHeld)), std::string::npos)
        << attacker.Stdout();
    // The owner's connections stay: they said hello.
    EXPECT_EQ(overTcp.Call(Operation::IsVorlaneRunning), true);
}

TEST(TcpEndpoint, AClientWithoutAUsableEndpointFileCannotConnect) {
    Simulator vorlane(OverTcp());
    const automation::EndpointFile endpoint = EndpointOf(vorlane);
    std::string wrong = endpoint.token;
    wrong[63] = wrong[63] == 'f' ? 'e' : 'f';
    const std::string copy = vorlane.Directory() + "/copy.json";
    // The rows are an endpoint with one wrong digit in the token, one without a token and an empty
    // file.
    const std::string files[] = {
        automation::EncodeEndpointFile({endpoint.port, wrong}),
        "{\"port\": " + std::to_string(endpoint.port) + "}",
        "",
    };
    for (const std::string& text : files) {
        std::ofstream(copy, std::ios::trunc) << text;
        AutomationConnection client(AutomationAddress::TcpEndpoint(copy), kPatience);
        // Each must be reported as a failure to connect, the same kind as for the missing file
        // below, and leave the client unconnected.
        EXPECT_EQ(KindOf(client), AutomationError::Kind::ConnectFailed) << text;
        EXPECT_FALSE(client.IsConnected());
    }
    AutomationConnection missing(AutomationAddress::TcpEndpoint(vorlane.Directory() + "/none.json"),
                                 kPatience);
    EXPECT_EQ(KindOf(missing), AutomationError::Kind::ConnectFailed);
    // None of the attempts above may have reached the handler, so the log is still empty.
    EXPECT_EQ(vorlane.Call("sim.Calls"), json::array());
}

TEST(TcpEndpoint, ACallThatHangsOverTcpEndsAtTheTimeOut) {
    Simulator vorlane(OverTcp());
    // The reply never comes, so only the client's own time-out can end the call.
    vorlane.Call("sim.Fault", {"IsRecording", "hang", 0});
    const auto timeout = std::chrono::milliseconds(400);
    AutomationConnection client(AutomationAddress::TcpEndpoint(vorlane.EndpointFile()), timeout);
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Call(Operation::IsRecording);
        FAIL() << "the hung call returned";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.GetKind(), AutomationError::Kind::Timeout);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound tells a time-out from a call that failed at once: anything from 400 ms to
    // just under 5400 ms passes.
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited, timeout + std::chrono::seconds(5));  // generous: the machine may be busy
}

TEST(TcpEndpoint, TheFileGoesAwayOnACleanExitAndDefaultsToTheSocketsDirectory) {
    // mkdtemp writes the final name into the array, so it must be writable. The directory it
    // creates has mode 0700, as the simulator demands of the socket's directory.
    char pattern[] = "/tmp/vorlane-tcp-XXXXXX";
    const std::string directory = ::mkdtemp(pattern);
    ChildProcess::Options options;
    options.program = build_paths::SimulatorProgram();
    options.arguments = {"--socket", directory + "/automation.sock", "--tcp"};
    // An inherited value could send the file elsewhere. With the variable unset, it must appear
    // beside the socket.
    options.unsetEnvironment = {"VORLANE_AUTOMATION_ENDPOINT"};
    const std::string file = directory + "/automation-endpoint.json";
    {
        ChildProcess simulator(options);
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The first output is taken as the sign that the simulator is up; without the wait, the
        // file might not be there yet.
        while (simulator.Stdout().empty() && simulator.Running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(simulator.Stdout(), directory + "/automation.sock\n");
        EXPECT_TRUE(automation::ParseEndpointFile(automation::ReadEndpointText(file).value_or(""))
                        .has_value());
        AutomationConnection client(AutomationAddress::TcpEndpoint(file), kPatience);
        // Quitting by request lets the simulator remove its file and socket, which are looked for
        // once it has exited. The call still gets its null result first.
        EXPECT_EQ(client.Call(Operation::SimQuit), nullptr);
        EXPECT_EQ(simulator.WaitForExit(kPatience), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(directory + "/automation.sock"));
    std::filesystem::remove_all(directory);
}

TEST(TcpEndpoint, AnEndpointFileWhereOthersCouldReadItIsRefused) {
    char pattern[] = "/tmp/vorlane-tcp-XXXXXX";
    const std::string directory = ::mkdtemp(pattern);
    const std::string open = directory + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    // The umask may have narrowed the mode given to mkdir, so it is set again to be sure that
    // others can read the folder.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ChildProcess::Options options;
    options.program = build_paths::SimulatorProgram();
    options.arguments = {"--socket", directory + "/automation.sock", "--tcp"};
    // The socket stays in the private directory, so the open folder for the endpoint file is the
    // only ground for refusal.
    options.environment = {{"VORLANE_AUTOMATION_ENDPOINT", open + "/endpoint.json"}};
    ChildProcess simulator(options);
    EXPECT_EQ(simulator.WaitForExit(kPatience), 2);
    EXPECT_NE(simulator.Stderr().find("mode 0700"), std::string::npos) << simulator.Stderr();
    EXPECT_EQ(simulator.Stdout(), "");
    // A refused start leaves nothing behind, not even the socket, although its own directory was
    // acceptable.
    EXPECT_FALSE(std::filesystem::exists(open + "/endpoint.json"));
    EXPECT_FALSE(std::filesystem::exists(directory + "/automation.sock"));
    std::filesystem::remove_all(directory);
}
