#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ActionIds.h"
#include "ImageFolder.h"
#include "RecordingHost.h"
#include "Simulator.h"

class VorlanePlugin;

/// One in-process set-up for plugin tests: a VorlanePlugin whose host commands are
/// recorded (RecordingHost), whose bridges are real bridges over the real binding to a
/// real simulator on its own socket, and whose pictures are small named files (see
/// ImageFolder) so that every picture the plugin sends can be named.
///
/// The test thread plays the host's event thread: `Send` parses and dispatches one event
/// through the program's own dispatcher and returns once the plugin has handled it. The
/// plugin's link thread runs as in the program.
///
/// Messages are addressed by index into the recorded messages: take `Mark()` before an
/// action and look at what came after it. The simulator's call log (sim.Calls empties it
/// on every read) is collected here so that several waits can look at it.
class PluginHarness {
public:
    struct Options {
        /// Start the simulator right away (it can be started later with StartSimulator).
        bool simulator = true;
        /// The binding's call time-out, kept short so hung calls end quickly.
        int callTimeoutMs = 1000;
        /// Shorter than the program's second, so tests see many cycles quickly.
        std::chrono::milliseconds pollInterval{100};
        /// As in the program: a held Broadcast or Record key stops after a second.
        std::chrono::milliseconds holdToStop{1000};
        std::chrono::milliseconds dialRest{5000};
        /// As in the program.
        std::chrono::milliseconds holdNotice{2000};
    };

    static constexpr const char* kShot = action_ids::kShot.data();
    static constexpr const char* kMultiShot = action_ids::kMultiShot.data();
    static constexpr const char* kGo = action_ids::kGo.data();
    static constexpr const char* kBroadcast = action_ids::kBroadcast.data();
    static constexpr const char* kRecord = action_ids::kRecord.data();
    static constexpr const char* kAutoLive = action_ids::kAutoLive.data();
    static constexpr const char* kLayerDial = action_ids::kLayerDial.data();
    static constexpr std::chrono::milliseconds kWait{20000};

    PluginHarness();
    explicit PluginHarness(Options options);
    /// Destroys the plugin (which stops its link thread) before the simulator.
    ~PluginHarness();

    RecordingHost& Host() { return host; }
    Simulator& Sim() { return *simulator; }
    VorlanePlugin& Plugin() { return *plugin; }
    void StartSimulator();

    /// Index of the next message the host will receive.
    size_t Mark() const { return host.MessageCount(); }
    std::vector<nlohmann::json> MessagesSince(size_t mark) const;
    /// The messages since `mark` whose "event" is `event` (and "context" is `context` when
    /// given).
    std::vector<nlohmann::json> EventsSince(size_t mark, const std::string& event,
                                            const std::string& context = "") const;
    std::optional<nlohmann::json> WaitEvent(const std::string& event, const std::string& context,
                                            size_t from);
    /// Asks `done` every 20 ms until it holds (true) or kWait is up (false).
    static bool Eventually(const std::function<bool()>& done);
    /// Waits for the log line with exactly this text at index `from` or later.
    std::optional<size_t> WaitLog(const std::string& text, size_t from);
    /// Every log text since `mark`, in order.
    std::vector<std::string> LogsSince(size_t mark) const;

    /// Dispatches one event as the host would send it; returns once it was handled (a
    /// press too, which the plugin carries out on its press thread).
    void Send(const std::string& event, const std::string& action, const std::string& context,
              const nlohmann::json& payload = nlohmann::json::object());
    /// Dispatches any message text-frame by its JSON.
    void SendMessage(const nlohmann::json& message);
    /// Dispatches one event as Send does, but returns as soon as the event thread would
    /// (a press waits on the press path, as in the program).
    void Post(const std::string& event, const std::string& action, const std::string& context,
              const nlohmann::json& payload = nlohmann::json::object());
    /// Waits until every press posted so far has been carried out or dropped.
    void WaitForPresses();
    /// The payload of a key event: the key's settings, where it sits, whether it is in a
    /// multi-action.
    static nlohmann::json ActionPayload(const nlohmann::json& settings = nlohmann::json::object(),
                                        bool isInMultiAction = false);
    /// didReceiveSettings with {"settings": settings}.
    void SendSettings(const std::string& action, const std::string& context,
                      const nlohmann::json& settings);
    void Launch();
    void Terminate();

    /// Settings of a shot key in position mode, or in name mode when `name` is given.
    static nlohmann::json ShotSettings(int layer, int index, const std::string& mode = "",
                                       const std::string& name = "");
    static nlohmann::json MultiShotSettings(const std::vector<int>& indices,
                                            const std::string& mode = "",
                                            const std::vector<std::string>& names = {});

    /// Sends launch and waits until the first polling cycle has repainted `context` (a
    /// registered shot key whose picture changes once the catalogue is read), so the
    /// catalogue is filled and every flag is fresh.
    void LaunchAndWaitForRepaint(const std::string& context);

    /// The simulator's binding calls received so far (all of them, oldest first).
    const std::vector<nlohmann::json>& Calls();
    size_t CallMark() { return Calls().size(); }
    /// Waits until `count` calls named `op` (any, when empty) have arrived after
    /// `callMark`, asking the simulator every `poll`.
    bool WaitForCalls(size_t callMark, const std::string& op, size_t count,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(20));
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
    RecordingHost host;
    std::unique_ptr<Simulator> simulator;
    std::unique_ptr<VorlanePlugin> plugin;
    std::vector<nlohmann::json> calls;
};
