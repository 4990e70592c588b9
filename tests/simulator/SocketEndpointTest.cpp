// Where and how vorlane-sim sets up its socket: directory safety, stale and
// live sockets, the default path, and who may connect.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AutomationConnection.h"
#include "BuildPaths.h"
#include "ChildProcess.h"
#include "Simulator.h"

using automation::AutomationConnection;
using automation::Operation;
using nlohmann::json;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);
constexpr uid_t kNobody = 65534;

/// A private temporary directory, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        char pattern[] = "/tmp/vorlane-endpoint-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

ChildProcess::Options SimulatorOn(const std::string& socket) {
    ChildProcess::Options options;
    options.program = build_paths::SimulatorProgram();
    options.arguments = {"--socket", socket};
    return options;
}

/// Runs vorlane-sim on `socket` and expects it to refuse to start.
void ExpectRefusal(const std::string& socket, const std::string& reason) {
    ChildProcess simulator(SimulatorOn(socket));
    const std::optional<int> code = simulator.WaitForExit(kPatience);
    if (!code) simulator.Kill(SIGKILL);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(simulator.Stdout(), "");
    EXPECT_NE(simulator.Stderr().find(reason), std::string::npos) << simulator.Stderr();
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode;
}

/// Waits for the first line the child prints; empty when none comes.
std::string FirstLine(ChildProcess& child) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const std::string out = child.Stdout();
        const std::size_t end = out.find('\n');
        if (end != std::string::npos) return out.substr(0, end);
        if (std::chrono::steady_clock::now() >= deadline || !child.Running()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(SocketEndpoint, MissingDirectoriesAreCreatedForTheUserAlone) {
    TemporaryDirectory temporary;
    Simulator::Options options;
    options.socketPath = temporary.Path() + "/outer/inner/automation.sock";
    const mode_t previous =
        ::umask(022);  // a usual umask would leave group and others able to look in
    Simulator vorlane(options);
    ::umask(previous);
    for (const std::string& directory :
         {temporary.Path() + "/outer", temporary.Path() + "/outer/inner"}) {
        EXPECT_EQ(ModeOf(directory) & 07777, 0700u) << directory;
    }
    EXPECT_TRUE(S_ISSOCK(ModeOf(options.socketPath)));
    EXPECT_EQ(vorlane.Call("IsVorlaneRunning"), true);
}

TEST(SocketEndpoint, ADirectoryOthersCanReachIsRefused) {
    for (mode_t mode : {0750, 0705, 0710, 0701, 0770, 0777, 01777}) {
        SCOPED_TRACE(mode);
        TemporaryDirectory temporary;
        const std::string directory = temporary.Path() + "/vorlane";
        ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(directory.c_str(), mode), 0);
        ExpectRefusal(directory + "/automation.sock", "mode 0700");
        EXPECT_NE(::access((directory + "/automation.sock").c_str(), F_OK), 0);
        EXPECT_EQ(ModeOf(directory) & 07777, mode);  // left as it was
    }
}

TEST(SocketEndpoint, ADirectoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    TemporaryDirectory temporary;
    const std::string directory = temporary.Path() + "/vorlane";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(::chown(directory.c_str(), kNobody, kNobody), 0);
    ExpectRefusal(directory + "/automation.sock", "belongs to another user");
}

TEST(SocketEndpoint, APathThatIsNotASocketIsLeftAlone) {
    TemporaryDirectory temporary;
    const std::string file = temporary.Path() + "/automation.sock";
    std::ofstream(file) << "precious";
    ExpectRefusal(file, "not a socket");
    std::ifstream kept(file);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "precious");

    const std::string directory = temporary.Path() + "/folder.sock";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ExpectRefusal(directory, "not a socket");

    const std::string link = temporary.Path() + "/link.sock";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    ExpectRefusal(link, "not a socket");
}

TEST(SocketEndpoint, AStaleSocketIsReplacedButALiveOneIsNot) {
    Simulator vorlane;
    // A second simulator finds the first one answering and leaves it be.
    ExpectRefusal(vorlane.SocketPath(), "already serving");
    EXPECT_EQ(vorlane.Call("IsVorlaneRunning"), true);

    vorlane.Kill();  // no clean exit: the socket file stays behind
    ASSERT_TRUE(S_ISSOCK(ModeOf(vorlane.SocketPath())));
    AutomationConnection client(vorlane.SocketPath(), std::chrono::milliseconds(2000));
    EXPECT_THROW(client.Call(Operation::IsVorlaneRunning), automation::AutomationError);

    vorlane.Restart();
    EXPECT_EQ(client.Call(Operation::IsVorlaneRunning), true);
}

TEST(SocketEndpoint, TheDefaultPathFollowsTheEnvironment) {
    TemporaryDirectory temporary;
    const std::string runtime = temporary.Path() + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> unset;
        std::string expected;
    } cases[] = {
        {"runtime directory",
         {{"XDG_RUNTIME_DIR", runtime}},
         {"VORLANE_AUTOMATION_SOCKET"},
         runtime + "/vorlane/automation.sock"},
        {"empty override",
         {{"XDG_RUNTIME_DIR", runtime}, {"VORLANE_AUTOMATION_SOCKET", ""}},
         {},
         runtime + "/vorlane/automation.sock"},
        {"override",
         {{"XDG_RUNTIME_DIR", runtime},
          {"VORLANE_AUTOMATION_SOCKET", temporary.Path() + "/own.sock"}},
         {},
         temporary.Path() + "/own.sock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess::Options options;
        options.program = build_paths::SimulatorProgram();
        options.environment = c.set;
        options.unsetEnvironment = c.unset;
        ChildProcess simulator(options);
        EXPECT_EQ(FirstLine(simulator), c.expected);
        AutomationConnection client(c.expected, kPatience);
        EXPECT_EQ(client.Call(Operation::IsVorlaneRunning), true);
        simulator.Kill(SIGTERM);
        EXPECT_EQ(simulator.WaitForExit(kPatience), 0);
    }
    EXPECT_EQ(ModeOf(runtime + "/vorlane") & 07777, 0700u);
}

namespace {

/// In a forked child that runs as `user`: connects to `socket`, sends a
/// request and reports by exit code what came back: 0 a reply, 1 the
/// connection closed without one, 2 no connection, 3 nothing within the
/// patience, 4 the user could not be taken on. Only system calls run in the
/// child.
int AnswerSeenBy(uid_t user, const std::string& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    const pid_t child = ::fork();
    if (child == 0) {
        if (user != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
            ::_exit(4);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(2);
        const char request[] = "{\"id\":1,\"op\":\"IsVorlaneRunning\",\"args\":[]}\n";
        if (::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) < 0) ::_exit(1);
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 10000) <= 0) ::_exit(3);
        char reply[256];
        ::_exit(::read(fd, reply, sizeof(reply)) > 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SocketEndpoint, APeerOfAnotherUserIsClosedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Simulator vorlane;
    // Open the way to the socket, so that only the simulator's own check
    // stands between another user and Vorlane.
    ASSERT_EQ(::chmod(vorlane.Directory().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(vorlane.SocketPath().c_str(), 0777), 0);
    EXPECT_EQ(AnswerSeenBy(::geteuid(), vorlane.SocketPath()), 0);
    EXPECT_EQ(AnswerSeenBy(kNobody, vorlane.SocketPath()), 1);
    // Closed again: the test's own client, like every client, refuses a directory open to others.
    ASSERT_EQ(::chmod(vorlane.Directory().c_str(), 0700), 0);
    EXPECT_EQ(vorlane.Call("sim.Calls"),
              json::array({{{"conn", 1}, {"op", "IsVorlaneRunning"}, {"args", json::array()}}}));
}
