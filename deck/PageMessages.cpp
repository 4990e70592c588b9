/*
 * Turns placed keys, dials and manifest actions into the JSON the deck pages receive. A view
 * describes one position; the small wrappers put a view or other data into an object whose "type"
 * tells the page what it got. Nothing is stored or sent here: callers such as KeyPad put the
 * results in an outbox. An action the manifest lacks still yields a full view, filled with
 * fallback values.
 */
#include "PageMessages.h"

#include "DialLayouts.h"
#include "HostEvents.h"
#include "KeyPad.h"

namespace page_messages {

nlohmann::json KeyView(const PlacedKey& key, const PluginManifest& manifest) {
    // Null for an action the manifest does not list; the view then uses the action's identifier as
    // its name and sets known to false.
    const ManifestAction* action = manifest.FindAction(key.profile.action);
    return {{"column", key.profile.column},
            {"row", key.profile.row},
            {"context", key.profile.context},
            {"action", key.profile.action},
            {"actionName", action != nullptr ? action->name : key.profile.action},
            {"known", action != nullptr},
            {"defaultImage", action != nullptr ? action->stateImage : ""},
            {"inspector", action != nullptr ? action->propertyInspectorPath : ""},
            {"titleAlignment", action != nullptr ? action->titleAlignment : "middle"},
            {"title", key.title},
            {"image", key.image},
            {"state", key.state},
            {"settings", key.profile.settings},
            {"actionInfo", host_events::ActionInfo(key.profile)}};
}

nlohmann::json EmptyKeyView(int column, int row) {
    // The empty context marks the position as holding nothing, while column and row still say
    // which one it is.
    return {{"column", column}, {"row", row}, {"context", ""}, {"action", ""}};
}

std::string DialLayoutName(const PlacedKey& dial, const PluginManifest& manifest) {
    const ManifestAction* action = manifest.FindAction(dial.profile.action);
    // The first name that is not empty wins: the plugin's choice, then the manifest's, then the
    // default. With dial.layout empty and encoderLayout "$B1", the result is "$B1".
    std::string layoutName = dial.layout;
    if (layoutName.empty() && action != nullptr) layoutName = action->encoderLayout;
    if (layoutName.empty()) layoutName = dial_layouts::kDefaultLayout;
    return layoutName;
}

nlohmann::json DialView(const PlacedKey& dial, const PluginManifest& manifest,
                        DialLayoutCache& layouts) {
    const ManifestAction* action = manifest.FindAction(dial.profile.action);
    const std::string layoutName = DialLayoutName(dial, manifest);
    nlohmann::json view = {
        {"column", dial.profile.column},
        {"context", dial.profile.context},
        {"action", dial.profile.action},
        {"actionName", action != nullptr ? action->name : dial.profile.action},
        {"known", action != nullptr},
        {"inspector", action != nullptr ? action->propertyInspectorPath : ""},
        {"settings", dial.profile.settings},
        {"actionInfo", host_events::ActionInfo(dial.profile)},
        {"layoutName", layoutName},
        {"layout", nullptr},
        {"feedback", dial.feedback},
        {"title", dial.title},
    };
    nlohmann::json descriptions =
        action != nullptr ? action->triggerDescription : nlohmann::json::object();
    // Merges member by member into a copy, the plugin's values over the manifest's: {"Push":
    // "Mute", "Rotate": "Volume"} updated with {"Push": "Play"} changes Push and keeps Rotate.
    descriptions.update(dial.triggerDescription);
    view["triggerDescription"] = descriptions;
    // A layout that cannot be resolved does not cost the page the whole dial: "layout" stays null
    // as set above, and "layoutError" carries the reason.
    try {
        view["layout"] = layouts.Resolve(layoutName).layout;
    } catch (const LayoutError& error) {
        view["layoutError"] = error.what();
    }
    return view;
}

nlohmann::json EmptyDialView(int column) {
    return {{"column", column}, {"context", ""}, {"action", ""}};
}

nlohmann::json Dial(nlohmann::json view) {
    return {{"type", "dial"}, {"dial", std::move(view)}};
}

// The grid size travels with the keys and dials, so the caller has to build all of them for the
// same device.
nlohmann::json Device(const std::string& device, int columns, int rows, nlohmann::json keys,
                      nlohmann::json dials) {
    return {{"type", "device"},
            {"deck", {{"columns", columns}, {"rows", rows}, {"device", device}}},
            {"keys", std::move(keys)},
            {"dials", std::move(dials)}};
}

nlohmann::json Actions(const PluginManifest& manifest) {
    // Starts as an array so that a manifest without actions gives [] rather than null.
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& action : manifest.actions) {
        actions.push_back({{"uuid", action.uuid},
                           {"name", action.name},
                           {"tooltip", action.tooltip},
                           {"icon", action.icon},
                           {"image", action.stateImage},
                           {"controllers", action.controllers},
                           {"inspector", action.propertyInspectorPath}});
    }
    return actions;
}

nlohmann::json Key(nlohmann::json view, const std::string& changedBy) {
    nlohmann::json message = {{"type", "key"}, {"key", std::move(view)}};
    // With no name given, the member is left out rather than sent empty.
    if (!changedBy.empty()) {
        message["changedBy"] = changedBy;
    }
    return message;
}

nlohmann::json Plugin(nlohmann::json view) {
    return {{"type", "plugin"}, {"plugin", std::move(view)}};
}

nlohmann::json Vorlane(nlohmann::json view) {
    return {{"type", "vorlane"}, {"vorlane", std::move(view)}};
}

// Carries the context alone instead of a view, and passes kind on as given.
nlohmann::json Flash(const std::string& context, const std::string& kind) {
    return {{"type", "flash"}, {"context", context}, {"kind", kind}};
}

nlohmann::json LogLine(nlohmann::json line) {
    return {{"type", "log"}, {"line", std::move(line)}};
}

}  // namespace page_messages
