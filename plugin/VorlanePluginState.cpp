#include "VorlanePlugin.h"

#include "VorlaneBridge.h"

VorlanePlugin::VorlanePlugin() = default;

VorlanePlugin::~VorlanePlugin() {}

void VorlanePlugin::DidReceiveSettings(const std::string&, const std::string&,
                                       const nlohmann::json&, const std::string&) {}
void VorlanePlugin::KeyDown(const std::string&, const std::string&, const nlohmann::json&,
                            const std::string&) {}
void VorlanePlugin::KeyUp(const std::string&, const std::string&, const nlohmann::json&,
                          const std::string&) {}
void VorlanePlugin::WillAppear(const std::string&, const std::string&, const nlohmann::json&,
                               const std::string&) {}
void VorlanePlugin::WillDisappear(const std::string&, const std::string&, const nlohmann::json&,
                                  const std::string&) {}
void VorlanePlugin::ApplicationDidLaunch(const std::string&, const std::string&,
                                         const nlohmann::json&, const std::string&) {}
void VorlanePlugin::ApplicationDidTerminate(const std::string&, const std::string&,
                                            const nlohmann::json&, const std::string&) {}
void VorlanePlugin::DeviceDidConnect(const std::string&, const nlohmann::json&) {}
void VorlanePlugin::DeviceDidDisconnect(const std::string&) {}
void VorlanePlugin::SendToPlugin(const std::string&, const std::string&, const nlohmann::json&,
                                 const std::string&) {}
void VorlanePlugin::PropertyInspectorDidAppear(const std::string&, const std::string&,
                                               const nlohmann::json&, const std::string&) {}
