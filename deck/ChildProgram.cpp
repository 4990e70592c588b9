#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

ChildProgram::ChildProgram(LineHandler lineHandler, ExitHandler exitHandler)
    : onLine(std::move(lineHandler)), onExit(std::move(exitHandler)) {}

ChildProgram::~ChildProgram() {
    Stop(2000);
    if (waiter.joinable()) waiter.join();
    if (reader.joinable()) reader.join();
}

void ChildProgram::Start(const Launch& launch) {
    if (launch.arguments.empty()) {
        throw std::runtime_error("no program to start");
    }
    {
        std::lock_guard lock(mutex);
        if (!reaped) {
            throw std::runtime_error("the program is still running");
        }
    }
    if (waiter.joinable()) waiter.join();
    if (reader.joinable()) reader.join();

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed in a threaded process.
    std::vector<std::string> environmentText;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos && launch.environment.count(text.substr(0, equals)) != 0) {
            continue;
        }
        environmentText.push_back(std::move(text));
    }
    for (const auto& [name, value] : launch.environment) {
        environmentText.push_back(name + "=" + value);
    }
    std::vector<char*> environmentPointers;
    for (auto& text : environmentText) environmentPointers.push_back(text.data());
    environmentPointers.push_back(nullptr);
    std::vector<std::string> argumentText = launch.arguments;
    std::vector<char*> argumentPointers;
    for (auto& text : argumentText) argumentPointers.push_back(text.data());
    argumentPointers.push_back(nullptr);
    const std::string program = argumentText.front();
    const std::string folder = launch.workingFolder;

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    }
    files::FileDescriptor readEnd(output[0]);
    files::FileDescriptor writeEnd(output[1]);
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        throw std::runtime_error(std::string("cannot start a program: ") + std::strerror(error));
    }
    if (child == 0) {
        // Own process group, so that ending the child also ends what it
        // started; and it ends with the deck, even when the deck is killed.
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        dup2(writeEnd.Get(), STDOUT_FILENO);
        dup2(writeEnd.Get(), STDERR_FILENO);
        // Only the three standard descriptors go on: whatever else the deck
        // has open (its listening socket, its peers, files being written) is
        // none of the child's business, even where it was not opened
        // close-on-exec.
        if (close_range(3, ~0U, 0) != 0) {
            for (int descriptor = 3; descriptor < 65536; ++descriptor) close(descriptor);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        execve(program.c_str(), argumentPointers.data(), environmentPointers.data());
        _exit(127);
    }
    // The child holds the write end now: the reader sees the end of its output
    // once the child (and whatever it started) has gone.
    writeEnd.Close();
    {
        std::lock_guard lock(mutex);
        pid = child;
        reaped = false;
    }
    reader = std::thread(
        [this, readEnd = std::move(readEnd)]() mutable { ReadOutput(std::move(readEnd)); });
    waiter = std::thread([this] { WaitForChild(); });
}

void ChildProgram::ReadOutput(files::FileDescriptor output) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(output.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (onLine) onLine(line);
        }
        // A child that never ends its line must not make the deck hoard memory.
        if (pending.size() > 64 * 1024) {
            if (onLine) onLine(pending);
            pending.clear();
        }
    }
    if (!pending.empty() && onLine) onLine(pending);
}

void ChildProgram::WaitForChild() {
    pid_t child;
    {
        std::lock_guard lock(mutex);
        child = pid;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exitCode = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : 255;
    {
        std::lock_guard lock(mutex);
        reaped = true;
    }
    exited.notify_all();
    if (onExit) onExit(exitCode);
}

void ChildProgram::Stop(int graceMs) {
    std::unique_lock lock(mutex);
    if (reaped) {
        return;
    }
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    if (!exited.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return reaped; })) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        exited.wait(lock, [this] { return reaped; });
    }
}

bool ChildProgram::Running() const {
    std::lock_guard lock(mutex);
    return !reaped;
}

pid_t ChildProgram::Pid() const {
    std::lock_guard lock(mutex);
    return pid;
}
