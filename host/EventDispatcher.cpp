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

/// An operation about one action on a device, called with the event's "action", "context",
/// "payload" and "device".
using ActionOperation = void (ESDBasePlugin::*)(const std::string& action,
                                                const std::string& context,
                                                const nlohmann::json& payload,
                                                const std::string& device);

struct ActionEventRoute {
    const char* event;
    ActionOperation operation;
};

/// Which event calls which operation, for the events about an action.
const ActionEventRoute kActionEventRoutes[] = {
    {"didReceiveSettings", &ESDBasePlugin::DidReceiveSettings},
    {"keyDown", &ESDBasePlugin::KeyDown},
    {"keyUp", &ESDBasePlugin::KeyUp},
    {"willAppear", &ESDBasePlugin::WillAppear},
    {"willDisappear", &ESDBasePlugin::WillDisappear},
    {"sendToPlugin", &ESDBasePlugin::SendToPlugin},
    {"propertyInspectorDidAppear", &ESDBasePlugin::PropertyInspectorDidAppear},
    {"applicationDidLaunch", &ESDBasePlugin::ApplicationDidLaunch},
    {"applicationDidTerminate", &ESDBasePlugin::ApplicationDidTerminate},
    {"dialRotate", &ESDBasePlugin::DialRotate},
    {"dialDown", &ESDBasePlugin::DialDown},
    {"dialUp", &ESDBasePlugin::DialUp},
    {"touchTap", &ESDBasePlugin::TouchTap},
};

/// An operation whose arguments are not those of an action: it picks its own out of the
/// event's members or the whole message.
using OtherOperation = void (*)(ESDBasePlugin& plugin, const EventArguments& arguments,
                                const nlohmann::json& message);

struct OtherEventRoute {
    const char* event;
    OtherOperation call;
};

/// Which event calls which operation, for the events about a device or the computer.
const OtherEventRoute kOtherEventRoutes[] = {
    {"deviceDidConnect",
     [](ESDBasePlugin& plugin, const EventArguments& arguments, const nlohmann::json& message) {
         nlohmann::json deviceInfo;
         ReadObjectMember(message, "deviceInfo", deviceInfo);
         plugin.DeviceDidConnect(arguments.device, deviceInfo);
     }},
    {"deviceDidDisconnect",
     [](ESDBasePlugin& plugin, const EventArguments& arguments, const nlohmann::json&) {
         plugin.DeviceDidDisconnect(arguments.device);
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

        // Event names are all different, so the order of the search does not matter.
        for (const ActionEventRoute& route : kActionEventRoutes) {
            if (event == route.event) {
                (plugin.*route.operation)(arguments.action, arguments.context, arguments.payload,
                                          arguments.device);
                return DispatchOutcome::Dispatched;
            }
        }
        for (const OtherEventRoute& route : kOtherEventRoutes) {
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
