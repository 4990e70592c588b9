// Construction, destruction, the events the plugin ignores, and the send helpers.
#include "ESDConnectionManager.h"
#include "ShotTitle.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

VorlanePlugin::VorlanePlugin() = default;

VorlanePlugin::~VorlanePlugin() {
    // The polling thread works on members declared after it, so it must be gone before
    // the implicit member destruction starts.
    mStopRequested = true;
    mVorlaneReady = false;
    mPollingActive = false;
    mPollingThread.Stop();
}

void VorlanePlugin::KeyUp(const std::string&, const std::string&, const nlohmann::json&,
                          const std::string&) {}

void VorlanePlugin::DeviceDidConnect(const std::string&, const nlohmann::json&) {}

void VorlanePlugin::DeviceDidDisconnect(const std::string&) {}

void VorlanePlugin::SendToPlugin(const std::string&, const std::string&, const nlohmann::json&,
                                 const std::string&) {}

std::string VorlanePlugin::ShotImage(const Shot& shot) const {
    return mImages.ShotImage(shot);
}

std::string VorlanePlugin::ToggleImage(const std::string& action, bool on) const {
    return mImages.ToggleImage(action, on);
}

void VorlanePlugin::SendImage(const std::string& image, const std::string& context) {
    if (connectionManager != nullptr) connectionManager->SetImage(image, context);
}

void VorlanePlugin::SendTitle(const std::string& title, const std::string& context) {
    if (connectionManager != nullptr) connectionManager->SetTitle(title, context);
}

void VorlanePlugin::SendSettings(const nlohmann::json& settings, const std::string& context) {
    if (connectionManager != nullptr) connectionManager->SetSettings(settings, context);
}

void VorlanePlugin::SendLog(const std::string& message) {
    if (connectionManager != nullptr) connectionManager->LogMessage(message);
}
