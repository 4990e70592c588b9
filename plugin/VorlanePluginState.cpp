// Construction, destruction, the events the plugin ignores, pictures and log lines.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "Endpoint.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

VorlanePlugin::VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images,
                             Options options)
    : mHost(host),
      mMakeBridge(std::move(makeBridge)),
      mOptions(options),
      mImages(std::move(images)),
      mPainter(host),
      mPresses([this](const Press& press) { CarryOutPress(press); },
               [this](const Press& press) { DropLatePress(press); },
               [this](const Press& press) { RefuseFloodedPress(press); },
               options.allowedPressWait) {
    mBridgeMutex.SetCallTimeout(automation::CallTimeout());
}

VorlanePlugin::VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images)
    : VorlanePlugin(host, std::move(makeBridge), std::move(images), Options()) {}

VorlanePlugin::~VorlanePlugin() {
    // The link thread works on members declared after it, so it must be gone before the
    // implicit member destruction starts.
    mLinkState = LinkState::Stopping;
    mDeferred.Stop();
    mPresses.Stop();
    mPollingThread.Stop();
}

void VorlanePlugin::KeyUp(const std::string& action, const std::string& context,
                          const nlohmann::json&, const std::string&) {
    const Clock::time_point arrived = Clock::now();
    if (action == action_ids::kBroadcast || action == action_ids::kRecord) {
        ReleaseToggle(context, arrived);
    }
}

void VorlanePlugin::DeviceDidDisconnect(const std::string&) {}

void VorlanePlugin::SendToPlugin(const std::string&, const std::string&, const nlohmann::json&,
                                 const std::string&) {}

std::string VorlanePlugin::ShotImage(const Shot& shot) const {
    // A key of a Vorlane that is not linked must never look usable, whatever its record
    // or the catalogue of the last link says.
    if (!Linked() && (shot.mapped || shot.preview || shot.live)) {
        Shot unknown = shot;
        unknown.mapped = unknown.preview = unknown.live = false;
        return mImages.ShotImage(unknown);
    }
    return mImages.ShotImage(shot);
}

std::string VorlanePlugin::ToggleImage(const std::string& action, bool on) const {
    // Unknown is not off: a key showing "off" for a Vorlane that is gone could hide a
    // broadcast that is still on air, and one showing "on" would claim one that is not.
    if (!Linked() || !mToggleStatesKnown) return {};
    return mImages.ToggleImage(action, on);
}

void VorlanePlugin::LogQuietly(const std::string& message) noexcept {
    try {
        mHost.LogMessage(message);
    } catch (...) {
        // A line that cannot be sent is lost; the link thread must carry on.
    }
}
