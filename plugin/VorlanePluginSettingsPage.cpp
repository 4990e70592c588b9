// The settings page of shot and multishot keys gets the list of shot names to choose
// from each time it appears.
#include "ActionIds.h"
#include "ESDConnectionManager.h"
#include "VorlanePlugin.h"

void VorlanePlugin::PropertyInspectorDidAppear(const std::string& action,
                                               const std::string& context, const nlohmann::json&,
                                               const std::string&) {
    if (action != action_ids::kShot && action != action_ids::kMultiShot) return;
    nlohmann::json message;
    {
        std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
        message["names"] = mShotNames;
    }
    if (connectionManager != nullptr) {
        connectionManager->SendToPropertyInspector(action, context, message);
    }
}
