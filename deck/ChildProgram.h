#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileDescriptor.h"

/// A program the deck runs: the plugin, or a simulated Vorlane.
///
/// Actors: `Start` forks the child on the caller's thread; a reader thread
/// turns the child's standard output and error (one pipe) into lines for
/// `onLine`; a waiter thread reaps the child and then calls `onExit` once,
/// with the exit code (or 128 + signal). Both callbacks run on those threads,
/// so receivers hand them over to their own thread. The destructor ends the
/// child (SIGTERM, then SIGKILL after a grace period) and joins both threads.
class ChildProgram {
public:
    struct Launch {
        std::vector<std::string> arguments;
        std::string workingFolder;
        /// Added to (or replacing entries of) the deck's own environment.
        std::map<std::string, std::string> environment;
    };

    using LineHandler = std::function<void(const std::string& line)>;
    using ExitHandler = std::function<void(int exitCode)>;

    ChildProgram(LineHandler onLine, ExitHandler onExit);
    ~ChildProgram();

    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    /// Starts the program. Throws std::runtime_error when it cannot be started;
    /// a program that starts but cannot be executed exits with code 127.
    void Start(const Launch& launch);

    /// SIGTERM to the child's process group, SIGKILL after `graceMs`; returns
    /// once the child is reaped (or at once when it already was).
    void Stop(int graceMs);

    bool Running() const;
    pid_t Pid() const;

private:
    void WaitForChild();
    void ReadOutput(files::FileDescriptor output);

    LineHandler onLine;
    ExitHandler onExit;
    mutable std::mutex mutex;
    std::condition_variable exited;
    pid_t pid = -1;
    bool reaped = true;
    /// Drains the child's output pipe.
    std::thread reader;
    /// Reaps the child and reports its exit.
    std::thread waiter;
};
