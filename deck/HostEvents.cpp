/*
 * Builds the host's messages as JSON values and leaves sending them to the caller. Common parts
 * are shared: DeviceInfo goes into Info and DeviceDidConnect, KeyPayload into KeyEvent. Messages
 * that name a device use the same kDeviceId for every model, so a change of model appears as one
 * device that comes back with another type and size. NewIdentifier stands apart and is the only
 * function here that keeps state between calls.
 */
#include "HostEvents.h"

#include <sys/utsname.h>

#include "Profile.h"

namespace host_events {

// Carries no id: Info adds one to its copy, while DeviceDidConnect puts it beside this object
// under "device".
nlohmann::json DeviceInfo(const DeviceModel& model) {
    return {{"name", kDeviceName},
            {"size", {{"columns", model.columns}, {"rows", model.rows}}},
            {"type", model.type}};
}

nlohmann::json Info(const PluginManifest& manifest, const DeviceModel& model) {
    nlohmann::json device = DeviceInfo(model);
    device["id"] = kDeviceId;
    utsname system{};
    // If uname fails the version is an empty string, and the message is still complete.
    std::string platformVersion = uname(&system) == 0 ? system.release : "";
    return {
        {"application",
         {{"font", "DejaVu Sans"},
          {"language", "en"},
          {"platform", "linux"},
          {"platformVersion", platformVersion},
          {"version", "6.4.0.0"}}},
        {"colors",
         {{"buttonPressedBackgroundColor", "#303030FF"},
          {"buttonPressedBorderColor", "#646464FF"},
          {"buttonPressedTextColor", "#969696FF"},
          {"disabledColor", "#007AFF59"},
          {"highlightColor", "#007AFFFF"},
          {"mouseDownColor", "#2EA8FFFF"}}},
        {"devicePixelRatio", 2},
        {"devices", nlohmann::json::array({device})},
        {"plugin", {{"uuid", manifest.uuid}, {"version", manifest.version}}},
    };
}

// The settings are copied in, so later changes to the key do not reach a message already built.
nlohmann::json KeyPayload(const ProfileKey& key, int state) {
    return {{"settings", key.settings},
            {"coordinates", {{"column", key.column}, {"row", key.row}}},
            {"controller", key.controller},
            {"state", state},
            {"isInMultiAction", false}};
}

nlohmann::json KeyEvent(const std::string& event, const ProfileKey& key, int state) {
    return {{"event", event},
            {"action", key.action},
            {"context", key.context},
            {"device", kDeviceId},
            {"payload", KeyPayload(key, state)}};
}

nlohmann::json DialEvent(const std::string& event, const ProfileKey& dial,
                         const nlohmann::json& extra) {
    // A dial's row is sent as 0 whatever the profile holds, since dials lie in a single row.
    nlohmann::json payload = {{"controller", "Encoder"},
                              {"coordinates", {{"column", dial.column}, {"row", 0}}},
                              {"settings", dial.settings}};
    // Members of `extra` join the payload at its top level and replace any of the same name:
    // {"ticks": 3, "pressed": false} ends up beside "settings". `extra` must be an object, or
    // update throws.
    payload.update(extra);
    return {{"event", event},
            {"action", dial.action},
            {"context", dial.context},
            {"device", kDeviceId},
            {"payload", payload}};
}

nlohmann::json InspectorEvent(const std::string& event, const ProfileKey& key) {
    return {
        {"event", event}, {"action", key.action}, {"context", key.context}, {"device", kDeviceId}};
}

nlohmann::json DeviceDidConnect(const DeviceModel& model) {
    return {
        {"event", "deviceDidConnect"}, {"device", kDeviceId}, {"deviceInfo", DeviceInfo(model)}};
}

nlohmann::json DeviceDidDisconnect() {
    return {{"event", "deviceDidDisconnect"}, {"device", kDeviceId}};
}

// Concerns no key and no device, so it has neither a context nor a device id.
nlohmann::json ApplicationEvent(const std::string& event, const std::string& application) {
    return {{"event", event}, {"payload", {{"application", application}}}};
}

// Unlike KeyPayload, the payload here has no state, controller or multi-action flag.
nlohmann::json ActionInfo(const ProfileKey& key) {
    return {{"action", key.action},
            {"context", key.context},
            {"device", kDeviceId},
            {"payload",
             {{"settings", key.settings},
              {"coordinates", {{"column", key.column}, {"row", key.row}}}}}};
}

}  // namespace host_events

#include <random>

namespace host_events {

// Gives 32 uppercase hexadecimal digits, 16 from each of two 64-bit random numbers.
std::string NewIdentifier() {
    // Each thread seeds its own generator on its first call, so calls from several threads need no
    // lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string identifier;
    for (int half = 0; half < 2; ++half) {
        std::uint64_t bits = generator();
        for (int digit = 0; digit < 16; ++digit) {
            // Digits are taken from the low end, so a number ending in 0x1A starts its half with
            // "A1". The order does not matter for a random value.
            identifier.push_back(kDigits[bits & 0xF]);
            bits >>= 4;
        }
    }
    return identifier;
}

}  // namespace host_events
