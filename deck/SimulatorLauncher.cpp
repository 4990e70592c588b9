/*
 * Runs at most one simulator process at a time and turns its output and exit into report texts.
 * Start checks the program, refuses while a child is running, and otherwise replaces the ended
 * child with a new one. Callbacks go through io and test the alive flag before they report.
 */
#include "SimulatorLauncher.h"

#include <unistd.h>

#include <asio/post.hpp>

SimulatorLauncher::SimulatorLauncher(asio::io_context& context, std::string simulatorProgram,
                                     std::string show, std::string socket,
                                     std::function<void(const std::string&)> reporter)
    : io(context),
      program(std::move(simulatorProgram)),
      showFile(std::move(show)),
      socketPath(std::move(socket)),
      report(std::move(reporter)) {}

SimulatorLauncher::~SimulatorLauncher() {
    *alive = false;
    // With alive already cleared, texts still queued from the child are dropped rather than sent
    // through a destroyed report.
    Stop();
}

bool SimulatorLauncher::Available() const {
    return !program.empty() && access(program.c_str(), X_OK) == 0;
}

void SimulatorLauncher::Start() {
    if (!Available()) {
        report("Cannot start the simulated Vorlane: " +
               (program.empty() ? std::string("no simulator program") : program + " is missing") +
               ".");
        return;
    }
    if (child && child->Running()) {
        report("The simulated Vorlane started from this page is still running.");
        return;
    }
    ChildProgram::Launch launch;
    launch.arguments = {program};
    if (!showFile.empty()) {
        launch.arguments.insert(launch.arguments.end(), {"--show", showFile});
    }
    if (!socketPath.empty()) {
        launch.arguments.insert(launch.arguments.end(), {"--socket", socketPath});
    }
    std::weak_ptr<bool> weakAlive = alive;
    // Copied into both callbacks below, so lines and exit share one route. The weak pointer is
    // tested when the posted work runs, not when it is queued.
    auto post = [this, weakAlive](std::string text) {
        asio::post(io, [this, weakAlive, text] {
            auto stillAlive = weakAlive.lock();
            if (stillAlive && *stillAlive) report(text);
        });
    };
    auto onLine = [post](const std::string& line) { post("vorlane-sim: " + line); };
    auto onExit = [post](int code) {
        post(code == 0 ? "The simulated Vorlane ended."
                       : "The simulated Vorlane ended with code " + std::to_string(code) + ".");
    };
    child.reset();
    child = std::make_unique<ChildProgram>(onLine, onExit);
    try {
        // A failed start is reported and not passed on. The child object then stays, but a later
        // Start can replace it as long as Running() is false.
        child->Start(launch);
        report("Starting the simulated Vorlane (pid " + std::to_string(child->Pid()) + ").");
    } catch (const std::exception& error) {
        report(std::string("Cannot start the simulated Vorlane: ") + error.what());
    }
}

void SimulatorLauncher::Stop() {
    if (child) {
        child->Stop(2000);
    }
}
