#include "PageMessages.h"

#include "HostEvents.h"
#include "KeyPad.h"

namespace page_messages {

nlohmann::json KeyView(const PlacedKey& key, const PluginManifest& manifest) {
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
    return {{"column", column}, {"row", row}, {"context", ""}, {"action", ""}};
}

nlohmann::json Actions(const PluginManifest& manifest) {
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& action : manifest.actions) {
        actions.push_back({{"uuid", action.uuid},
                           {"name", action.name},
                           {"tooltip", action.tooltip},
                           {"icon", action.icon},
                           {"image", action.stateImage},
                           {"inspector", action.propertyInspectorPath}});
    }
    return actions;
}

nlohmann::json Key(nlohmann::json view, const std::string& changedBy) {
    nlohmann::json message = {{"type", "key"}, {"key", std::move(view)}};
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

nlohmann::json Flash(const std::string& context, const std::string& kind) {
    return {{"type", "flash"}, {"context", context}, {"kind", kind}};
}

nlohmann::json LogLine(nlohmann::json line) {
    return {{"type", "log"}, {"line", std::move(line)}};
}

}  // namespace page_messages
