#include "EventDispatcher.h"

#include <nlohmann/json.hpp>

#include "ESDBasePlugin.h"
#include "JsonMembers.h"

namespace {

/// The members every event hands to its operation.
struct EventArguments {
    std::string action;
    std::string context;
    std::string device;
    nlohmann::json payload;
};

using EventOperation = void (*)(ESDBasePlugin& plugin, const EventArguments& arguments,
                                const nlohmann::json& message);

struct EventRoute {
    const char* event;
    EventOperation call;
};

/// Which event calls which operation. Names are compared in this order and
/// the first equal one wins.
const EventRoute kEventRoutes[] = {
    {"didReceiveSettings",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.DidReceiveSettings(a.action, a.context, a.payload, a.device);
     }},
    {"keyDown",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.KeyDown(a.action, a.context, a.payload, a.device);
     }},
    {"keyUp",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.KeyUp(a.action, a.context, a.payload, a.device);
     }},
    {"willAppear",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.WillAppear(a.action, a.context, a.payload, a.device);
     }},
    {"willDisappear",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.WillDisappear(a.action, a.context, a.payload, a.device);
     }},
    {"deviceDidConnect",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json& message) {
         nlohmann::json deviceInfo;
         ReadObjectMember(message, "deviceInfo", deviceInfo);
         plugin.DeviceDidConnect(a.device, deviceInfo);
     }},
    {"deviceDidDisconnect", [](ESDBasePlugin& plugin, const EventArguments& a,
                               const nlohmann::json&) { plugin.DeviceDidDisconnect(a.device); }},
    {"sendToPlugin",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.SendToPlugin(a.action, a.context, a.payload, a.device);
     }},
    {"propertyInspectorDidAppear",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.PropertyInspectorDidAppear(a.action, a.context, a.payload, a.device);
     }},
    {"applicationDidLaunch",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.ApplicationDidLaunch(a.action, a.context, a.payload, a.device);
     }},
    {"applicationDidTerminate",
     [](ESDBasePlugin& plugin, const EventArguments& a, const nlohmann::json&) {
         plugin.ApplicationDidTerminate(a.action, a.context, a.payload, a.device);
     }},
    {"systemDidWakeUp", [](ESDBasePlugin& plugin, const EventArguments&,
                           const nlohmann::json&) { plugin.SystemDidWakeUp(); }},
};

}  // namespace

DispatchOutcome DispatchMessage(websocketpp::frame::opcode::value opcode, const std::string& text,
                                ESDBasePlugin& plugin) noexcept {
    if (opcode != websocketpp::frame::opcode::text) return DispatchOutcome::NotText;
    try {
        if (NestsDeeperThan(text, kMaximumMessageDepth)) return DispatchOutcome::Malformed;
        nlohmann::json message;
        try {
            message = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception&) {
            return DispatchOutcome::Malformed;
        }

        const std::string event = ReadStringMember(message, "event", "");
        EventArguments arguments;
        arguments.context = ReadStringMember(message, "context", "");
        arguments.action = ReadStringMember(message, "action", "");
        arguments.device = ReadStringMember(message, "device", "");
        ReadObjectMember(message, "payload", arguments.payload);

        for (const EventRoute& route : kEventRoutes) {
            if (event == route.event) {
                route.call(plugin, arguments, message);
                return DispatchOutcome::Dispatched;
            }
        }
        return DispatchOutcome::UnknownEvent;
    } catch (...) {
        return DispatchOutcome::OperationFailed;
    }
}
