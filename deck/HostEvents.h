#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeviceModel.h"
#include "PluginManifest.h"

// The messages the deck sends to a plugin and its settings pages, in the
// shapes plugins written for the real host expect. One place builds them so
// every event carries the same members.

struct ProfileKey;

namespace host_events {

/// The one device the deck is; the page chooses which model it plays (DeviceModel), and
/// plugins are told its type and size.
constexpr const char* kDeviceId = "5F1E0D7C2B3A49588697A4B3C2D1E0F9";
constexpr const char* kDeviceName = "Virtual Deck";
constexpr const char* kPluginRegisterEvent = "registerPlugin";
constexpr const char* kInspectorRegisterEvent = "registerPropertyInspector";

/// The "-info" text: application, colors, devicePixelRatio, devices (the deck, playing
/// `model`), plugin.
nlohmann::json Info(const PluginManifest& manifest, const DeviceModel& model);

/// What the host says of a device: {"name", "size": {"columns", "rows"}, "type"}.
nlohmann::json DeviceInfo(const DeviceModel& model);

/// Payload shared by willAppear, willDisappear, keyDown, keyUp and didReceiveSettings.
nlohmann::json KeyPayload(const ProfileKey& key, int state);

/// {"event", "action", "context", "device", "payload"}.
nlohmann::json KeyEvent(const std::string& event, const ProfileKey& key, int state);

/// A dial's event: {"event", "action", "context", "device", "payload"} whose payload holds
/// "controller" "Encoder", "coordinates" and "settings", plus the members of `extra`
/// ("ticks" and "pressed" for dialRotate, "tapPos" and "hold" for touchTap).
nlohmann::json DialEvent(const std::string& event, const ProfileKey& dial,
                         const nlohmann::json& extra = nlohmann::json::object());

/// {"event", "action", "context", "device"}, for the settings page appearing or going.
nlohmann::json InspectorEvent(const std::string& event, const ProfileKey& key);

nlohmann::json DeviceDidConnect(const DeviceModel& model);
nlohmann::json DeviceDidDisconnect();

/// applicationDidLaunch / applicationDidTerminate with {"application": ...}.
nlohmann::json ApplicationEvent(const std::string& event, const std::string& application);

/// What a settings page is given about its key ("actionInfo").
nlohmann::json ActionInfo(const ProfileKey& key);

}  // namespace host_events

namespace host_events {
/// 32 random upper-case hex digits: key contexts and plugin instance identifiers.
std::string NewIdentifier();
}  // namespace host_events
