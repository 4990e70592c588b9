#include "VorlanePlugin.h"

#include <string_view>

#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "GoKeys.h"
#include "JsonMembers.h"
#include "LayerDials.h"
#include "MultiShotKeys.h"
#include "ShotKeys.h"
#include "ToggleKeys.h"
#include "VorlaneBridge.h"

namespace {

/// Makes a part of type Part, handing it the services and `arguments`.
template <typename Part, auto... arguments>
std::unique_ptr<ActionPart> Make(PluginServices& services) {
    return std::make_unique<Part>(services, arguments...);
}

/// One row of the action table: an action and how its part is made.
struct PartRow {
    std::string_view action;
    std::unique_ptr<ActionPart> (*make)(PluginServices& services);
};

/// Every action and its part, in the order in which the parts paint when a change concerns
/// several of them.
const PartRow kParts[] = {
    {action_ids::kShot, Make<ShotKeys>},
    {action_ids::kGo, Make<GoKeys>},
    {action_ids::kMultiShot, Make<MultiShotKeys>},
    {action_ids::kBroadcast, Make<ToggleKeys, Toggle::Broadcast>},
    {action_ids::kRecord, Make<ToggleKeys, Toggle::Record>},
    {action_ids::kAutoLive, Make<ToggleKeys, Toggle::AutoLive>},
    {action_ids::kLayerDial, Make<LayerDials>},
};

}  // namespace

VorlanePlugin::VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images,
                             Options options)
    : mServices(host, std::move(makeBridge), std::move(images), options), mLink(mServices) {
    for (const PartRow& row : kParts) {
        mParts.push_back(row.make(mServices));
        mServices.actions.Add(row.action, *mParts.back());
    }
}

VorlanePlugin::VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images)
    : VorlanePlugin(host, std::move(makeBridge), std::move(images), Options()) {}

VorlanePlugin::~VorlanePlugin() {
    // The threads work on the parts, which are declared after the services: they must be
    // gone before the implicit member destruction starts.
    mServices.StopThreads();
}

void VorlanePlugin::DidReceiveSettings(const std::string& action, const std::string& context,
                                       const nlohmann::json& payload, const std::string& device) {
    ActionPart* part = mServices.actions.Find(action);
    if (part == nullptr || !mServices.MayShow(*part, context)) return;
    // The host shows a key afresh with its settings: paint it whole again.
    mServices.painter.Forget(context);
    nlohmann::json settings;
    if (!ReadObjectMember(payload, "settings", settings)) return;
    part->TakeSettings(context, settings, device);
}

void VorlanePlugin::WillAppear(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string& device) {
    ActionPart* part = mServices.actions.Find(action);
    if (part == nullptr || !mServices.MayShow(*part, context)) return;
    // A key that appears shows nothing of what it was sent before.
    mServices.painter.Forget(context);
    {
        MutexLock lock(mServices.registry);
        mServices.NoteShown(mServices.registry, context, device, *part, true);
    }
    part->Appear(context, payload, device);
}

void VorlanePlugin::WillDisappear(const std::string& action, const std::string& context,
                                  const nlohmann::json&, const std::string&) {
    ActionPart* part = mServices.actions.Find(action);
    if (part == nullptr) return;
    mServices.painter.Forget(context);
    {
        MutexLock lock(mServices.registry);
        mServices.shown.Of(mServices.registry).erase(context);
    }
    part->Disappear(context);
}

void VorlanePlugin::Press(const std::string& action, Gesture gesture, const std::string& context,
                          const nlohmann::json& payload) {
    // Stamped before anything else, so that presses keep the order in which they arrived and
    // a hold is measured on arrival times.
    const PressQueue::Clock::time_point arrived = PressQueue::Clock::now();
    ActionPart* part = mServices.actions.Find(action);
    if (part == nullptr) return;
    std::optional<PressQueue::Press> press = part->Pressed(gesture, context, payload, arrived);
    if (press) mServices.SubmitPress(std::move(*press));
}

void VorlanePlugin::KeyDown(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string&) {
    Press(action, Gesture::KeyDown, context, payload);
}

void VorlanePlugin::DialDown(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string&) {
    Press(action, Gesture::DialPush, context, payload);
}

void VorlanePlugin::TouchTap(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string&) {
    Press(action, Gesture::StripTap, context, payload);
}

void VorlanePlugin::KeyUp(const std::string& action, const std::string& context,
                          const nlohmann::json&, const std::string&) {
    const PressQueue::Clock::time_point arrived = PressQueue::Clock::now();
    if (ActionPart* part = mServices.actions.Find(action)) part->Released(context, arrived);
}

void VorlanePlugin::DialRotate(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string&) {
    if (ActionPart* part = mServices.actions.Find(action)) part->Turned(context, payload);
}

void VorlanePlugin::DialUp(const std::string&, const std::string&, const nlohmann::json&,
                           const std::string&) {}

void VorlanePlugin::PropertyInspectorDidAppear(const std::string& action,
                                               const std::string& context, const nlohmann::json&,
                                               const std::string&) {
    if (ActionPart* part = mServices.actions.Find(action)) part->SettingsPageAppeared(context);
}

void VorlanePlugin::SendToPlugin(const std::string&, const std::string&, const nlohmann::json&,
                                 const std::string&) {}

void VorlanePlugin::ApplicationDidLaunch(const std::string&, const std::string&,
                                         const nlohmann::json&, const std::string&) {
    mServices.host.LogMessage("ApplicationDidLaunch");
    // The bridge stands for as long as the launch is in force, waiting or linked, so a
    // second launch changes nothing. The slot has a lock of its own: a launch never waits
    // for a call in flight on the link thread.
    if (mServices.bridge.PluginBridge()) {
        mServices.host.LogMessage(
            "ERROR: ApplicationDidLaunch() called but we've already initialized our Vorlane "
            "interface... triggering early return");
        return;
    }
    mServices.bridge.ExchangePluginBridge(mServices.makeBridge());
    // The wait for Vorlane runs on the link thread, so the event thread goes on serving
    // events (a terminate among them) while Vorlane is absent.
    mServices.linkState = LinkState::Waiting;
    try {
        mServices.linkThread.Start([this] { mLink.Run(); });
    } catch (...) {
        // No thread, so nothing would ever use or drop this bridge: undo the launch so
        // that the next one is not refused.
        mServices.linkState = LinkState::Detached;
        mServices.bridge.ExchangePluginBridge(nullptr);
        throw;
    }
}

void VorlanePlugin::ApplicationDidTerminate(const std::string&, const std::string&,
                                            const nlohmann::json&, const std::string&) {
    mServices.host.LogMessage("ApplicationDidTerminate");
    const LinkState before = mServices.linkState.exchange(LinkState::Stopping);
    // Wakes the thread's sleep at once; the thread checks the stop before every Vorlane
    // call, so this waits at most for the one call in flight.
    mServices.linkThread.Stop();
    mServices.toggles.Forget();
    // Dropped from the slot without waiting for a press in flight: the bridge goes when
    // its last holder lets go, which closes its connection.
    mServices.bridge.ExchangePluginBridge(nullptr);
    mServices.linkState = LinkState::Detached;
    mLink.ServeWaitingPages();
    if (before != LinkState::Detached) mLink.PaintUnlinked();
}

void VorlanePlugin::SystemDidWakeUp() {
    mServices.host.LogMessage("System woke up: painting every key again and checking Vorlane");
    PaintShownAgain(nullptr);
    // The link thread checks Vorlane at once rather than at the end of its sleep; while
    // it waits for Vorlane, the nudge makes it look now.
    mLink.ReconnectAfterWake();
    mServices.linkThread.Nudge();
}

void VorlanePlugin::DeviceDidConnect(const std::string& device, const nlohmann::json&) {
    // The computer did not sleep: Vorlane needs no new look.
    PaintShownAgain(&device);
}

void VorlanePlugin::DeviceDidDisconnect(const std::string&) {}

void VorlanePlugin::PaintShownAgain(const std::string* device) {
    MutexLock lock(mServices.registry);
    for (const auto& [context, shown] : mServices.shown.Of(mServices.registry)) {
        if (device != nullptr && shown.device != *device) continue;
        mServices.painter.ForgetShown(context);
        shown.part->PaintAgain(mServices.registry, context);
    }
}
