#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

/// One end-to-end set-up for plugin tests: the real `vorlane-keys` program connected to
/// a TestHost, pointed at a real simulator on its own socket, and started in a folder
/// whose Images/ holds small named pictures (see ImageFolder) so that every picture the
/// plugin sends can be named.
///
/// Messages are addressed by index into the host's text messages: take `Mark()` before
/// an action and look at what came after it. The simulator's call log (sim.Calls empties
/// it on every read) is collected here so that several waits can look at it.
class PluginHarness {
public:
    struct Options {
        /// Start the simulator right away (it can be started later with StartSimulator).
        bool simulator = true;
        /// The binding's call time-out in the plugin, kept short so hung calls end quickly.
        int callTimeoutMs = 1000;
        std::vector<std::pair<std::string, std::string>> environment;
    };

    static constexpr const char* kShot = "net.nimbrel.vorlane.shot";
    static constexpr const char* kMultiShot = "net.nimbrel.vorlane.multishot";
    static constexpr const char* kGo = "net.nimbrel.vorlane.go";
    static constexpr const char* kBroadcast = "net.nimbrel.vorlane.broadcast";
    static constexpr const char* kRecord = "net.nimbrel.vorlane.record";
    static constexpr const char* kAutoLive = "net.nimbrel.vorlane.autolive";
    static constexpr std::chrono::milliseconds kWait{20000};

    PluginHarness();
    explicit PluginHarness(Options options);
    ~PluginHarness();

    TestHost& Host() { return host; }
    Simulator& Sim() { return *simulator; }
    bool HasSimulator() const { return simulator != nullptr; }
    void StartSimulator();
    ChildProcess& Program() { return plugin->Process(); }

    /// Index of the next text message the host will receive.
    size_t Mark() const { return host.MessageCount(); }
    std::vector<nlohmann::json> MessagesSince(size_t mark) const;
    /// The messages since `mark` whose "event" is `event` (and "context" is `context` when
    /// given).
    std::vector<nlohmann::json> EventsSince(size_t mark, const std::string& event,
                                            const std::string& context = "") const;
    std::optional<nlohmann::json> WaitEvent(const std::string& event, const std::string& context,
                                            size_t from);
    /// Waits for the log line with exactly this text at index `from` or later.
    std::optional<size_t> WaitLog(const std::string& text, size_t from);
    /// Every log text since `mark`, in order.
    std::vector<std::string> LogsSince(size_t mark) const;

    void Send(const std::string& event, const std::string& action, const std::string& context,
              const nlohmann::json& payload = nlohmann::json::object());
    /// didReceiveSettings with {"settings": settings}.
    void SendSettings(const std::string& action, const std::string& context,
                      const nlohmann::json& settings);
    void Launch();
    void Terminate();

    /// Makes the plugin answer something that needs no polling (a settings page of an
    /// unknown shot key) and returns the index of that answer: every event sent before
    /// has been handled by then.
    size_t Barrier();

    /// Settings of a shot key in position mode, or in name mode when `name` is given.
    static nlohmann::json ShotSettings(int layer, int index, const std::string& mode = "",
                                       const std::string& name = "");
    static nlohmann::json MultiShotSettings(const std::vector<int>& indices,
                                            const std::string& mode = "",
                                            const std::vector<std::string>& names = {});

    /// Sends launch and waits until the first polling cycle has repainted `context` (a
    /// registered shot key), so the catalogue is filled and every flag is fresh.
    void LaunchAndWaitForRepaint(const std::string& context);

    /// The simulator's binding calls received so far (all of them, oldest first).
    const std::vector<nlohmann::json>& Calls();
    size_t CallMark() { return Calls().size(); }
    /// Waits until `count` calls named `op` have arrived after `callMark`, asking the
    /// simulator every `poll`.
    bool WaitForCalls(size_t callMark, const std::string& op, size_t count,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    /// Waits until the polling thread has begun `cycles` new cycles after `callMark`
    /// (counted by its IsVorlaneRunning calls); with 2, one whole cycle ran in between.
    bool WaitForCycles(size_t callMark, size_t cycles) {
        // Once linked, only the polling thread asks IsVorlaneRunning: once per cycle.
        return WaitForCalls(callMark, "IsVorlaneRunning", cycles);
    }
    /// The calls since `callMark` made on the connection of the first call named `op`,
    /// without the Initialize calls the polling thread makes on every connection.
    std::vector<nlohmann::json> CallsOnConnectionOf(size_t callMark, const std::string& op);

    /// Name of the picture in a setImage message.
    static std::string Picture(const nlohmann::json& setImage);
    /// The latest picture each context received since `mark`.
    std::map<std::string, std::string> LatestPictures(size_t mark) const;

private:
    ImageFolder images;
    TestHost host;
    std::unique_ptr<Simulator> simulator;
    std::unique_ptr<PluginProcess> plugin;
    std::vector<nlohmann::json> calls;
    int barriers = 0;
};
