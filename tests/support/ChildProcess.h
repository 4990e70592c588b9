#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// A program started by a test, with its output captured.
///
/// The child is started with posix_spawn (no code of ours runs between fork
/// and exec, so it is safe under ASan and TSan). Its standard input is
/// /dev/null; its standard output and error go to two anonymous temporary
/// files, so the child can never block on a full pipe and no reader thread is
/// needed: `Stdout()` and `Stderr()` read what has been written so far.
/// The destructor kills the child with SIGKILL if it still runs and reaps it,
/// so a failing test never leaves a process behind.
///
///     ChildProcess::Options options;
///     options.program = build_paths::PluginProgram();
///     options.arguments = {"-port", "1"};
///     ChildProcess child(options);
///     std::optional<int> code = child.WaitForExit(std::chrono::seconds(10));
///
/// All members are thread-safe.
class ChildProcess {
public:
    struct Options {
        /// Path of the program; a name without a slash is looked up in PATH.
        std::string program;
        /// Arguments after the program name (argv[1...]).
        std::vector<std::string> arguments;
        /// Working directory of the child; empty keeps the test's own.
        std::string workingDirectory;
        /// Set (or replace) these variables on top of the test's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        /// Remove these variables from the child's environment.
        std::vector<std::string> unsetEnvironment;
    };

    /// Starts the program; throws std::runtime_error if it cannot be started.
    explicit ChildProcess(Options options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid; }

    /// True until the child has ended (reaps it when it has).
    bool Running();

    /// Waits up to `timeout` for the child to end. Returns its exit code, or
    /// 128 + N when signal N ended it; std::nullopt if it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    /// The signal that ended the child, if a signal ended it.
    std::optional<int> TerminatingSignal();

    /// Sends `signal` to the child if it has not been reaped yet.
    void Kill(int signal = SIGTERM);

    /// The child's resident memory in kilobytes (VmRSS), or -1 when it cannot be read.
    long ResidentKilobytes() const;
    /// Variables to add to the environment of a child whose resident memory a test bounds.
    /// Under AddressSanitizer freed memory waits in a quarantine of 256 MB and counts as
    /// resident, so the figure would say what the child freed, not what it keeps; this turns
    /// the quarantine off (leak checking stays on). Empty in other builds.
    static std::vector<std::pair<std::string, std::string>> MemoryAsKeptEnvironment();
    /// The CPU time all of the child's threads have used so far, in nanoseconds.
    long long CpuNanoseconds() const;

    /// Everything the child has written so far.
    std::string Stdout() const;
    std::string Stderr() const;

private:
    /// Non-blocking reap; caller holds `mutex`.
    void ReapIfEndedLocked();

    mutable std::mutex mutex;
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
    /// The two anonymous files that receive the child's output.
    int stdoutFile = -1;
    int stderrFile = -1;
};
