#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ActionPart.h"
#include "ESDBasePlugin.h"
#include "PluginServices.h"
#include "VorlaneLink.h"

class ESDHostCommands;
class VorlaneBridge;

/// The production control plugin: six key actions and a dial that drive Vorlane and show its
/// state. It routes every host event to the part that serves the event's action, through one
/// table (ActionTable), and owns the link to Vorlane: a launch starts the link thread, a
/// terminate stops it.
///
/// Four threads run in it:
///   - the event thread calls the ESDBasePlugin operations one at a time. It never calls
///     Vorlane and never waits for the bridge lock: it stamps every event as it reads it and
///     hands every input that acts on Vorlane (a key press of any kind, a dial push, a tap on
///     the strip) to the press path. It takes the registry for what the event changes;
///   - the press thread (PressQueue) carries the presses out one at a time in the order they
///     arrived, each in its part's CarryOut; a press holds the bridge lock for its calls and
///     then the registry to note and paint what it did, gives up at its first failed call,
///     and is dropped with the host's alert when its first call cannot start within the
///     allowed wait of its arrival;
///   - the deferred-call thread (DeferredCalls) ends holds and rests dials, with the
///     registry; a finished hold's stop goes to the press path like a press;
///   - the link thread (VorlaneLink), started by "applicationDidLaunch", waits for Vorlane,
///     then polls it once a second: it reads with the bridge lock into the catalogue, then
///     takes the registry while every part takes the read and paints what changed, keeping
///     only the states a press changed since its read began. When Vorlane stops answering it
///     shows the keys as unknown and waits again, until "applicationDidTerminate" stops it.
/// Which lock guards what, and the order in which they are taken, is stated in
/// PluginServices. Every thread sends through the host commands, which queue and never block.
class VorlanePlugin : public ESDBasePlugin {
public:
    /// Makes one bridge to Vorlane; may throw when the bridge cannot be built.
    using BridgeFactory = PluginServices::BridgeFactory;
    using Options = PluginOptions;

    /// Sends every command through `host`, which must outlive the plugin; makes its bridges
    /// with `makeBridge`; paints keys with `images`. Sends nothing and calls no bridge until
    /// the first event.
    VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images,
                  Options options);
    VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images);
    /// Stops and joins every thread before any part goes away.
    ~VorlanePlugin() override;

    VorlanePlugin(const VorlanePlugin&) = delete;
    VorlanePlugin& operator=(const VorlanePlugin&) = delete;

    void DidReceiveSettings(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& device) override;
    void KeyDown(const std::string& action, const std::string& context,
                 const nlohmann::json& payload, const std::string& device) override;
    void KeyUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
               const std::string& device) override;
    void WillAppear(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override;
    void WillDisappear(const std::string& action, const std::string& context,
                       const nlohmann::json& payload, const std::string& device) override;
    void ApplicationDidLaunch(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& device) override;
    void ApplicationDidTerminate(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload, const std::string& device) override;
    void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
    void DeviceDidDisconnect(const std::string& device) override;
    void SendToPlugin(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& device) override;
    void PropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload,
                                    const std::string& device) override;
    void SystemDidWakeUp() override;
    void DialRotate(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override;
    void DialDown(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;
    void DialUp(const std::string& action, const std::string& context,
                const nlohmann::json& payload, const std::string& device) override;
    void TouchTap(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;

    /// Waits until every press queued so far has been carried out or dropped.
    void WaitForPresses() { mServices.presses.WaitUntilIdle(); }

    /// The most keys (dials among them) and dials on screen at once that the plugin serves.
    static constexpr std::size_t kMaxKeysShown = PluginServices::kMaxKeysShown;
    static constexpr std::size_t kMaxDialsShown = PluginServices::kMaxDialsShown;

    /// The log line of a press whose call Vorlane did not answer within the call time-out.
    static constexpr const char* kNoAnswerInTime = PluginServices::kNoAnswerInTime;

private:
    /// The one path of every gesture that presses (a key going down, a dial pushed, the strip
    /// tapped): stamped with its arrival, made a press by the action's part, handed to the
    /// press path.
    void Press(const std::string& action, Gesture gesture, const std::string& context,
               const nlohmann::json& payload);
    /// Every key on screen (only those of `device`, when given) gets its picture and title
    /// again, whatever the painter believes it shows.
    void PaintShownAgain(const std::string* device);

    /// What every part works with; declared first, so it outlives the parts.
    PluginServices mServices;
    /// The part of every action, made from the rows of the action table (VorlanePlugin.cpp).
    std::vector<std::unique_ptr<ActionPart>> mParts;
    /// The link thread's work.
    VorlaneLink mLink;
};
