/*
 * Builds the command line for a plugin program, starts it as a child process and starts it again
 * after a delay when it exits. Launch, the exit report, ChildExited and the restart timer form a
 * loop, which a start that throws leaves. The child's callbacks only post to io, so the
 * supervisor's state changes on the thread that runs it. A generation number ties an exit to its
 * launch, and the shared alive flag guards completions that run late.
 */
#include "PluginSupervisor.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <cstdlib>
#include <stdexcept>

#include "HostEvents.h"

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    // The bound includes size() and the loop ends once start has passed it. For "/a::/b" it tries
    // /a, skips the empty entry and tries /b.
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string FindWine() {
    // Debian keeps its 64-bit loader out of PATH.
    for (const char* name : {"wine64", "wine"}) {
        std::string wine = FindOnPath(name);
        if (!wine.empty()) return wine;
    }
    const std::string debian = "/usr/lib/wine/wine64";
    return access(debian.c_str(), X_OK) == 0 ? debian : std::string();
}

PluginSupervisor::PluginSupervisor(asio::io_context& context, const PluginManifest& pluginManifest,
                                   std::function<std::string()> info, int delayMs,
                                   std::string socket, Events supervisorEvents)
    : io(context),
      manifest(pluginManifest),
      infoText(std::move(info)),
      restartDelayMs(delayMs),
      automationSocket(std::move(socket)),
      events(std::move(supervisorEvents)),
      restartTimer(context) {}

// The flag is cleared first, so an exit that Shutdown brings about is dropped when its posted
// handler runs instead of reaching a destroyed object.
PluginSupervisor::~PluginSupervisor() {
    *alive = false;
    Shutdown();
}

std::vector<std::string> PluginSupervisor::CommandLine(const std::string& instanceUuid) const {
    std::vector<std::string> command;
    const PluginProgram& chosen = manifest.program;
    // With folder /p and path bin/run this gives /p/bin/run. The path must not be empty, because
    // front() reads its first character.
    const std::string program =
        chosen.path.front() == '/' ? chosen.path : manifest.folder + "/" + chosen.path;
    if (chosen.runner == PluginProgram::Runner::NodeJs) {
        std::string node = FindOnPath("node");
        command.push_back(node.empty() ? "/usr/bin/node" : node);
    } else if (chosen.runner == PluginProgram::Runner::Wine) {
        const std::string wine = FindWine();
        if (wine.empty()) {
            throw std::runtime_error(chosen.path + " is a Windows program (" + chosen.reason +
                                     "), and neither wine64 nor wine is installed");
        }
        command.push_back(wine);
    }
    command.push_back(program);
    for (const std::string& part :
         {std::string("-port"), std::to_string(port), std::string("-pluginUUID"), instanceUuid,
          std::string("-registerEvent"), std::string(host_events::kPluginRegisterEvent),
          std::string("-info"), infoText()}) {
        command.push_back(part);
    }
    return command;
}

void PluginSupervisor::Start(int listeningPort) {
    // Stored before Launch, because CommandLine reads it there and again at each restart.
    port = listeningPort;
    Launch();
}

void PluginSupervisor::Launch() {
    if (shuttingDown) {
        return;
    }
    // Raised before the old child is replaced, so a late exit report from that child no longer
    // matches in ChildExited and cannot start a second restart.
    const std::uint64_t launchGeneration = ++generation;
    const std::string instanceUuid = host_events::NewIdentifier();
    ChildProgram::Launch launch;
    launch.workingFolder = manifest.folder;
    if (!automationSocket.empty()) {
        launch.environment["VORLANE_AUTOMATION_SOCKET"] = automationSocket;
    }
    std::weak_ptr<bool> weakAlive = alive;
    auto onLine = [this, weakAlive](const std::string& line) {
        asio::post(io, [this, weakAlive, line] {
            if (weakAlive.lock() && *weakAlive.lock() && events.output) events.output(line);
        });
    };
    auto onExit = [this, weakAlive, launchGeneration](int exitCode) {
        asio::post(io, [this, weakAlive, launchGeneration, exitCode] {
            auto stillAlive = weakAlive.lock();
            if (stillAlive && *stillAlive) ChildExited(exitCode, launchGeneration);
        });
    };
    // Assigning alone would build the new child before destroying the old one; the reset keeps the
    // two from existing together.
    child.reset();
    child = std::make_unique<ChildProgram>(onLine, onExit);
    try {
        launch.arguments = CommandLine(instanceUuid);
        child->Start(launch);
    } catch (const std::exception& error) {
        // No timer is armed on this path, so a missing Wine, for instance, is reported once and
        // not retried.
        if (events.failed) events.failed(error.what());
        return;
    }
    if (events.launching) events.launching(instanceUuid, child->Pid());
}

void PluginSupervisor::ChildExited(int exitCode, std::uint64_t exitedGeneration) {
    if (exitedGeneration != generation) {
        return;
    }
    const bool restarting = !shuttingDown;
    if (events.exited) events.exited(exitCode, restartDelayMs, restarting);
    if (!restarting) {
        return;
    }
    restartTimer.expires_after(std::chrono::milliseconds(restartDelayMs));
    std::weak_ptr<bool> weakAlive = alive;
    restartTimer.async_wait([this, weakAlive](const asio::error_code& error) {
        auto stillAlive = weakAlive.lock();
        if (!error && stillAlive && *stillAlive) Launch();
    });
}

void PluginSupervisor::Shutdown() {
    // Set before the cancel, because a timer handler that is already queued gets no error and
    // still calls Launch, which then returns at once.
    shuttingDown = true;
    restartTimer.cancel();
    if (child) {
        child->Stop(3000);
    }
}
