#pragma once

#include <nlohmann/json.hpp>
#include <string>

/// The plugin interface the connection manager dispatches host events to.
/// Every operation is called on the event thread, one at a time, in arrival
/// order; the referenced arguments live only for the duration of the call.
class ESDBasePlugin {
public:
    ESDBasePlugin() = default;
    virtual ~ESDBasePlugin() = default;

    ESDBasePlugin(const ESDBasePlugin&) = delete;
    ESDBasePlugin& operator=(const ESDBasePlugin&) = delete;

    virtual void DidReceiveSettings(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload, const std::string& device) = 0;
    virtual void KeyDown(const std::string& action, const std::string& context,
                         const nlohmann::json& payload, const std::string& device) = 0;
    virtual void KeyUp(const std::string& action, const std::string& context,
                       const nlohmann::json& payload, const std::string& device) = 0;
    virtual void WillAppear(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& device) = 0;
    virtual void WillDisappear(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string& device) = 0;
    virtual void ApplicationDidLaunch(const std::string& action, const std::string& context,
                                      const nlohmann::json& payload, const std::string& device) = 0;
    virtual void ApplicationDidTerminate(const std::string& action, const std::string& context,
                                         const nlohmann::json& payload,
                                         const std::string& device) = 0;
    virtual void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) = 0;
    virtual void DeviceDidDisconnect(const std::string& device) = 0;
    virtual void SendToPlugin(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& device) = 0;
    virtual void PropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                            const nlohmann::json& payload,
                                            const std::string& device) = 0;
    /// The computer woke from sleep; the devices may have lost what their keys showed.
    virtual void SystemDidWakeUp() = 0;
};
