/*
 * Starts a program with posix_spawnp, catches its output in two in-memory files and makes sure
 * that it is gone when the object is. The constructor prepares descriptors, signals, arguments and
 * environment and then spawns; the destructor kills and reaps a child that still runs. The process
 * state (pid, status, reaped) is shared between threads, so the methods that reap or signal take
 * the mutex. Once reaped is set, status is final and the pid is no longer signalled or waited for.
 * The captured output can be read while the child runs and after it has ended.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// Takes the error as an argument because posix_spawnp returns its error instead of leaving it in
// errno.
std::runtime_error SystemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

int CreateCaptureFile(const char* name) {
    // A file, unlike a pipe, never fills up and blocks a child whose output nobody reads yet. The
    // close-on-exec flag applies to this descriptor and not to the copies that dup2 makes as 1 and
    // 2.
    const int file = memfd_create(name, MFD_CLOEXEC);
    if (file < 0) throw SystemError("memfd_create", errno);
    return file;
}

std::string ReadWholeFile(int file) {
    std::string text;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // pread keeps its own offset. The file position is shared with the child, so moving it
        // with read or lseek would make the child write in the wrong place.
        const ssize_t count = pread(file, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
        offset += count;
    }
    return text;
}

/// The test's environment with the requested changes, as "NAME=value" texts.
std::vector<std::string> ChildEnvironment(const ChildProcess::Options& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Removal comes first, so a name that is in both lists ends up set.
    for (const std::string& name : options.unsetEnvironment) variables.erase(name);
    for (const auto& [name, value] : options.environment) variables[name] = value;

    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

/// Frees the posix_spawn attribute objects on every path out of the constructor.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ChildProcess::ChildProcess(Options options) {
    // A relative program path must not be resolved against the child's new
    // working directory.
    std::string program = options.program;
    // A name without a slash is left alone, so that posix_spawnp looks it up in PATH.
    if (program.find('/') != std::string::npos && program.front() != '/') {
        program = std::filesystem::absolute(program).string();
    }

    stdoutFile = CreateCaptureFile("child-stdout");
    stderrFile = CreateCaptureFile("child-stderr");

    SpawnSetup setup;
    // The child carries these actions out in the order they are added. The copies to 1 and 2 have
    // to be made before everything from 3 up is closed, which includes the capture files
    // themselves.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, stdoutFile, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, stderrFile, 2);
    // Sockets of the test (a listening test host, say) must not leak into
    // the child, where they would outlive the test's own close.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
    }
    // Default signal handling in the child, whatever the test runner set.
    sigset_t defaultSignals;
    sigfillset(&defaultSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(program);
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings, so this loop runs only when argumentTexts is complete: adding
    // another text could move them. They have to live until the spawn call returns; the
    // environment below works the same way.
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts = ChildEnvironment(options);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    const int error = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                   argv.data(), envp.data());
    if (error != 0) {
        // No destructor runs for an object whose constructor throws, so the files are closed here.
        close(stdoutFile);
        close(stderrFile);
        throw SystemError("cannot start " + program, error);
    }
}

ChildProcess::~ChildProcess() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!reaped) {
        // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end,
        // and it leaves no zombie.
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    close(stdoutFile);
    close(stderrFile);
}

// The caller must hold the mutex. WNOHANG makes waitpid return 0 while the child runs, so the lock
// is not held for long.
void ChildProcess::ReapIfEndedLocked() {
    if (reaped) return;
    int childStatus = 0;
    const pid_t result = waitpid(pid, &childStatus, WNOHANG);
    if (result == pid) {
        status = childStatus;
        reaped = true;
    }
}

bool ChildProcess::Running() {
    std::lock_guard<std::mutex> lock(mutex);
    ReapIfEndedLocked();
    return !reaped;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            // Held only for the check and not during the sleep, so another thread can call Kill
            // meanwhile. The check comes before the deadline, so a timeout of zero still looks
            // once.
            std::lock_guard<std::mutex> lock(mutex);
            ReapIfEndedLocked();
            if (reaped) {
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                // Follows the shell's convention: SIGKILL, signal 9, gives 137. TerminatingSignal
                // tells this apart from a program that exits with 137 itself.
                if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
                return std::nullopt;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> ChildProcess::TerminatingSignal() {
    std::lock_guard<std::mutex> lock(mutex);
    ReapIfEndedLocked();
    if (reaped && WIFSIGNALED(status)) return WTERMSIG(status);
    return std::nullopt;
}

void ChildProcess::Kill(int signal) {
    std::lock_guard<std::mutex> lock(mutex);
    // Once reaped the pid may belong to someone else: never signal it then.
    if (!reaped) kill(pid, signal);
}

std::vector<std::pair<std::string, std::string>> ChildProcess::MemoryAsKeptEnvironment() {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer normally holds back freed memory for a while, which would count as
    // resident; a quarantine of zero turns that off. Passed in as options.environment, this
    // replaces an inherited ASAN_OPTIONS.
    return {{"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:quarantine_size_mb=0"}};
#else
    return {};
#endif
}

long ChildProcess::ResidentKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the label and stops at the unit. A process that is gone or a
        // zombie has no such line, which gives -1.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

long long ChildProcess::CpuNanoseconds() const {
    long long total = 0;
    std::error_code error;
    // Each thread has its own entry, whose schedstat begins with its nanoseconds on the CPU.
    // Threads that have ended are no longer listed and drop out of the sum. With the error_code, a
    // process that is gone gives 0 instead of an exception.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu) total += onCpu;
    }
    return total;
}

std::string ChildProcess::Stdout() const {
    return ReadWholeFile(stdoutFile);
}

std::string ChildProcess::Stderr() const {
    return ReadWholeFile(stderrFile);
}
