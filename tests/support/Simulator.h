#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace automation {
class AutomationConnection;
}

/// The real vorlane-sim, started by a test as a child process on a socket in
/// a private temporary directory.
///
///     Simulator vorlane;                                   // built-in sample show
///     Simulator vorlane(Simulator::ForShow({{"layers", {{"Cam 1"}, {"Intro"}}}}));
///     vorlane.Call("sim.SetLayer", {1, {"Wide", "Close"}});
///     nlohmann::json state = vorlane.Call("sim.State");
///     child environment: VORLANE_AUTOMATION_SOCKET=vorlane.SocketPath()
///     over TCP (options.tcp): VORLANE_AUTOMATION_ENDPOINT=vorlane.EndpointFile()
///
/// The constructor returns once the simulator has printed its ready line and
/// serves; it throws std::runtime_error when it does not within 20 seconds.
/// The destructor stops it (SIGTERM, then SIGKILL if it lingers) and removes
/// the temporary directory. Should the test die first, the kernel stops the
/// simulator too (it gets SIGTERM when the thread that started it ends, so
/// start it from the test's main thread). Members are thread-safe.
class Simulator {
public:
    struct Options {
        /// The show file's JSON; null opens the built-in sample show.
        nlohmann::json show = nullptr;
        /// Where to serve; empty picks <private temporary dir>/automation.sock.
        std::string socketPath;
        /// Extra variables for the simulator's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        /// Also serve TCP with a token (vorlane-sim --tcp), as Vorlane does
        /// on Windows; the endpoint file is then EndpointFile().
        bool tcp = false;
    };

    /// Options that open `show` (a show file's JSON) and leave the rest as is.
    static Options ForShow(nlohmann::json show);

    Simulator();
    explicit Simulator(Options options);
    ~Simulator();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& SocketPath() const { return socketPath; }
    /// The endpoint file a simulator started with `tcp` writes: the
    /// VORLANE_AUTOMATION_ENDPOINT of the options' environment, else
    /// automation-endpoint.json in the private temporary directory.
    const std::string& EndpointFile() const { return endpointFile; }
    /// The private temporary directory (holds the socket unless another
    /// path was chosen, and the show file).
    const std::string& Directory() const { return directory; }
    pid_t Pid() const;
    bool Running();

    /// Calls any operation, the sim.* controls included, and returns the
    /// result. Throws std::runtime_error on an error reply or when the
    /// simulator does not answer within 10 seconds.
    nlohmann::json Call(std::string_view operation,
                        const nlohmann::json& arguments = nlohmann::json::array());

    /// SIGTERM, then waits for the exit; returns the exit code (128 + signal
    /// when a signal ended it). Returns the previous code when already stopped.
    int Stop();
    /// SIGKILL, then waits: the socket file stays behind, stale.
    void Kill();
    /// Stops the simulator if it runs and starts it again on the same socket
    /// path with the same show (the show's state starts afresh).
    void Restart();

private:
    void Start();
    int WaitForExit();

    Options options;
    std::string directory;
    std::string socketPath;
    std::string endpointFile;
    std::string showFile;
    mutable std::mutex mutex;
    pid_t pid = -1;
    int exitCode = 0;
    /// The fixture's own client connection for Call().
    std::unique_ptr<automation::AutomationConnection> connection;
};
