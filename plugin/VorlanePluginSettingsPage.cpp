// The settings page of shot and multishot keys gets the list of shot names to choose from
// each time it appears. The list is read for it then, whole and current: polling reads only
// what keys on screen show, so the catalogue does not hold every name between two pages.
#include "ActionIds.h"
#include "ESDHostCommands.h"
#include "VorlanePlugin.h"

void VorlanePlugin::PropertyInspectorDidAppear(const std::string& action,
                                               const std::string& context, const nlohmann::json&,
                                               const std::string&) {
    if (action != action_ids::kShot && action != action_ids::kMultiShot) return;
    if (Linked()) {
        {
            RegistryHold registry(mRegistryMutex);
            mNameListsWanted.emplace_back(action, context);
        }
        // The link thread reads every name at once and sends the list.
        mPollingThread.Nudge();
        return;
    }
    // Without Vorlane there is nothing to read: the page gets what the last link found.
    mHost.SendToPropertyInspector(action, context, NameListMessage());
}

nlohmann::json VorlanePlugin::NameListMessage() const {
    nlohmann::json message;
    message["names"] = mCatalogue.Names();
    // Shots beyond the positions a key can select are left out; the page says how many.
    const std::size_t leftOut = mCatalogue.ShotsLeftOut();
    if (leftOut > 0) message["namesLeftOut"] = leftOut;
    return message;
}
