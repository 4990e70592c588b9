#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

#include "ChildProgram.h"

/// Starts the simulated Vorlane for the page's Start button and ends it with
/// the deck. Runs on the deck's event thread; the child's output and exit are
/// posted back to it and reported through `report`.
class SimulatorLauncher {
public:
    SimulatorLauncher(asio::io_context& io, std::string program, std::string showFile,
                      std::string socketPath, std::function<void(const std::string&)> report);
    ~SimulatorLauncher();

    void Start();
    /// Ends a simulator this launcher started (a no-op otherwise).
    void Stop();
    bool Available() const;

private:
    asio::io_context& io;
    std::string program;
    std::string showFile;
    std::string socketPath;
    std::function<void(const std::string&)> report;
    /// The simulator started from the page, if any.
    std::unique_ptr<ChildProgram> child;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
