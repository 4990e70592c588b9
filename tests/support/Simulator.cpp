/*
 * Runs the simulator as a child process and talks to it over its automation socket. The
 * constructor settles the paths and the show file once, then Start launches the child and waits
 * for its ready line; Restart reuses those same paths. The mutex guards the pid, the last exit
 * code and the client connection. A pid of -1 means there is no child left to signal or reap, and
 * both Running and WaitForExit set it once the child is gone.
 */
#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "AutomationConnection.h"
#include "BuildPaths.h"

extern char** environ;

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr auto kCallTimeout = std::chrono::seconds(10);

// mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
std::string MakeTemporaryDirectory() {
    std::string pattern = "/tmp/vorlane-sim-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    return pattern;
}

// Merges this process's environment with `extra`, dropping inherited variables that `extra` names
// so that no name arrives with both an old and a new value. The "=" in the comparison keeps longer
// names apart: PATH does not remove PATHEXT=1.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool replaced = false;
        for (const auto& [name, value] : extra)
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : extra) variables.push_back(name + "=" + value);
    return variables;
}

}  // namespace

Simulator::Options Simulator::ForShow(nlohmann::json show) {
    Options options;
    options.show = std::move(show);
    return options;
}

Simulator::Simulator() : Simulator(Options{}) {}

Simulator::Simulator(Options chosen) : options(std::move(chosen)) {
    directory = MakeTemporaryDirectory();
    socketPath = options.socketPath.empty() ? directory + "/automation.sock" : options.socketPath;
    // Always named, so that a variable of the test's own environment can
    // never send the file elsewhere.
    endpointFile = directory + "/automation-endpoint.json";
    // A caller's own endpoint variable wins, and `endpointFile` follows it so that EndpointFile()
    // reports the path the child was given.
    bool endpointChosen = false;
    for (const auto& [name, value] : options.environment) {
        if (name != "VORLANE_AUTOMATION_ENDPOINT") continue;
        endpointFile = value;
        endpointChosen = true;
    }
    if (!endpointChosen) {
        options.environment.emplace_back("VORLANE_AUTOMATION_ENDPOINT", endpointFile);
    }
    if (!options.show.is_null()) {
        showFile = directory + "/show.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before Start launches the reader.
        std::ofstream(showFile) << options.show.dump();
    }
    // The destructor does not run for an object whose constructor throws, so the directory has to
    // be removed here.
    try {
        Start();
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
        throw;
    }
}

// Nothing may leave a destructor as an exception, hence the catch-all and the error_code form of
// remove_all.
Simulator::~Simulator() {
    try {
        Stop();
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

pid_t Simulator::Pid() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pid;
}

void Simulator::Start() {
    // The child's standard output arrives through this pipe. Both ends close on exec, but the copy
    // dup2 makes on STDOUT_FILENO does not inherit that flag and stays open in the simulator.
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    std::vector<std::string> arguments{build_paths::SimulatorProgram(), "--socket", socketPath};
    if (options.tcp) arguments.push_back("--tcp");
    if (!showFile.empty()) {
        arguments.push_back("--show");
        arguments.push_back(showFile);
    }
    // argv and envp point into the strings of `arguments` and `variables`, so neither vector may
    // change before the exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = ChildEnvironment(options.environment);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    // fork and exec rather than posix_spawn, for one thing posix_spawn cannot
    // do: have the kernel stop the simulator when the test process dies
    // before its destructor ran (a crash, a ctest time-out), so that no
    // simulator outlives its test. Only system calls run in the child.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died between fork and prctl, in which case the death signal would
        // never come. A changed parent pid reveals that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(output[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // errno is saved before close can overwrite it. The parent then gives up its write end, as
    // otherwise read would never report end of file when the simulator exits.
    const int spawnError = child < 0 ? errno : 0;
    ::close(output[1]);
    if (child < 0) {
        ::close(output[0]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(spawnError));
    }
    {
        // The lock covers just this assignment, because Stop below takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(mutex);
        pid = child;
    }

    // The ready line is the socket path; until it has come the simulator
    // may not be listening yet.
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (printed.find('\n') == std::string::npos) {
        // Recomputed on each round, so output arriving in pieces cannot stretch the total wait
        // beyond the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) == 0) break;
        char buffer[512];
        const ssize_t count = ::read(output[0], buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    // Exactly one line with the expected path counts as ready. A timeout, an early exit or other
    // output ends here, and Stop reaps the child to obtain the exit code for the message.
    if (printed != socketPath + "\n") {
        const int code = Stop();
        throw std::runtime_error("vorlane-sim did not become ready (printed \"" + printed +
                                 "\", exit code " + std::to_string(code) + ")");
    }
}

bool Simulator::Running() {
    std::lock_guard<std::mutex> lock(mutex);
    if (pid < 0) return false;
    int status = 0;
    // WNOHANG makes this a check without waiting. A finished child is reaped here, and its code is
    // kept for a later Stop to return.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        // A signal is reported the way shells do it: SIGTERM (15) gives 143, SIGKILL (9) gives
        // 137.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid = -1;
    }
    return pid >= 0;
}

int Simulator::WaitForExit() {
    // Called with `mutex` held and pid >= 0.
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) break;
        // With no child left to wait for there is no status either, and the zero is reported as
        // exit code 0.
        if (reaped < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        // After ten seconds the child is killed, and the second waitpid can block because SIGKILL
        // cannot be ignored.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode;
}

int Simulator::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    // The client connection belongs to the process about to end. Dropping it makes the next Call
    // open a new one, which Restart relies on.
    connection.reset();
    if (pid < 0) return exitCode;
    ::kill(pid, SIGTERM);
    return WaitForExit();
}

void Simulator::Kill() {
    std::lock_guard<std::mutex> lock(mutex);
    connection.reset();
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    WaitForExit();
}

void Simulator::Restart() {
    Stop();
    Start();
}

nlohmann::json Simulator::Call(std::string_view operation, const nlohmann::json& arguments) {
    std::lock_guard<std::mutex> lock(mutex);
    // Connects on first use and keeps the connection for later calls. The mutex stays held until
    // the reply, so Stop, Kill, Pid and Running wait for a call in progress.
    if (!connection) {
        connection = std::make_unique<automation::AutomationConnection>(
            socketPath, std::chrono::duration_cast<std::chrono::milliseconds>(kCallTimeout));
    }
    try {
        return connection->Call(operation, arguments);
    } catch (const automation::AutomationError& error) {
        throw std::runtime_error("vorlane-sim " + std::string(operation) + ": " + error.what());
    }
}
