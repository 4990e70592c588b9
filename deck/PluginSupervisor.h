#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

#include "ChildProgram.h"
#include "PluginManifest.h"

/// Runs the plugin program as the host does and starts it again when it dies.
///
/// Everything here runs on the deck's event thread: the child's exit is
/// reported by ChildProgram's waiter thread and posted over; the restart
/// waits on an asio timer. `Shutdown` stops the program and any restart.
class PluginSupervisor {
public:
    struct Events {
        /// A new process with this registration identifier is starting.
        std::function<void(const std::string& instanceUuid, int processId)> launching;
        std::function<void(int exitCode, int restartDelayMs, bool restarting)> exited;
        std::function<void(const std::string& line)> output;
        std::function<void(const std::string& problem)> failed;
    };

    /// `infoText` gives the "-info" text for each start of the program.
    PluginSupervisor(asio::io_context& io, const PluginManifest& manifest,
                     std::function<std::string()> infoText, int restartDelayMs,
                     std::string automationSocket, Events events);
    ~PluginSupervisor();

    /// Starts the plugin; the port is the deck's.
    void Start(int port);
    void Shutdown();

    /// The command line the plugin is started with (the program, or what runs it,
    /// first), for a new identifier. Throws when what runs it is not installed.
    std::vector<std::string> CommandLine(const std::string& instanceUuid) const;

private:
    void Launch();
    void ChildExited(int exitCode, std::uint64_t generation);

    asio::io_context& io;
    const PluginManifest& manifest;
    std::function<std::string()> infoText;
    int restartDelayMs;
    std::string automationSocket;
    Events events;
    int port = 0;
    bool shuttingDown = false;
    std::uint64_t generation = 0;
    /// Waits out the delay before a restart.
    asio::steady_timer restartTimer;
    /// The running plugin program.
    std::unique_ptr<ChildProgram> child;
    /// Outlives posted completions that may arrive after this object is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

/// Absolute path of a program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

/// The Wine loader that runs Windows programs here, or empty when Wine is not installed.
std::string FindWine();
