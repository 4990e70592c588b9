// The settings page of shot and multishot keys gets the list of shot names to choose
// from each time it appears.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "VorlanePlugin.h"

void VorlanePlugin::PropertyInspectorDidAppear(const std::string& action,
                                               const std::string& context, const nlohmann::json&,
                                               const std::string&) {
    if (action != action_ids::kShot && action != action_ids::kMultiShot) return;
    nlohmann::json message;
    message["names"] = mCatalogue.Names();
    mHost.SendToPropertyInspector(action, context, message);
}
