// The shot catalogue: the plugin's copy of Vorlane's shots, rebuilt every polling cycle,
// and the lookups and name resolution that answer from it without calling Vorlane.
#include <string>

#include "ClearLayerName.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

bool VorlanePlugin::RefreshShotCatalogue(const BridgeHandle& bridge) {
    if (!bridge) return false;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    for (std::vector<ShotEntry>& shots : mLayerShots) shots.clear();
    mShotsByName.clear();
    mShotNames.clear();

    std::lock_guard<std::mutex> bridgeLock(mBridgeMutex);
    for (int layer = 1; layer <= 5; ++layer) {
        // A terminate must not wait for the rest of a slow read: stop as a failed read does.
        if (!mPollingActive) return false;
        if (!bridge->SwitchLayer(layer)) continue;
        const auto count = static_cast<std::uint8_t>(bridge->GetShotCount());
        for (int position = 1; position <= count; ++position) {
            if (!mPollingActive) return false;
            std::string name = bridge->GetShotNameWithIndex(position);
            if (name.empty()) return false;
            const int shotId = bridge->GetShotIDByIndex(position);
            if (shotId <= 0) return false;
            ShotEntry entry;
            entry.layer = static_cast<std::uint8_t>(layer);
            entry.index = static_cast<std::uint8_t>(position - 1);
            entry.preview = bridge->IsShotIDInPreview(shotId);
            entry.live = bridge->IsShotIDLive(shotId);
            entry.shotId = shotId;
            // Every layer's first shot has the same name; the layer number tells them apart.
            if (name == "Clear Layer") name += " " + std::to_string(layer);
            entry.name = name;
            mLayerShots[static_cast<std::size_t>(layer - 1)].push_back(entry);
            mShotsByName.emplace(name, entry);
            mShotNames.push_back(name);
        }
    }
    return true;
}

bool VorlanePlugin::ShotExists(Shot& shot) {
    if (shot.mode == "name") {
        if (IsClearLayerName(shot.name)) {
            // Every layer has its Clear Layer shot while Vorlane is linked.
            shot.mapped = mVorlaneReady;
            return shot.mapped;
        }
        return shot.mapped;
    }
    if (shot.index == 0) return mVorlaneReady;
    if (shot.index < 0 || shot.layer < 1 || shot.layer > 5) return false;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return mLayerShots[static_cast<std::size_t>(shot.layer - 1)].size() >
           static_cast<std::size_t>(shot.index);
}

bool VorlanePlugin::IsShotInPreview(std::uint8_t layer, std::uint8_t index) {
    if (!mVorlaneReady || layer < 1 || layer > 5) return false;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    const std::vector<ShotEntry>& shots = mLayerShots[static_cast<std::size_t>(layer - 1)];
    return shots.size() > index && shots[index].preview;
}

bool VorlanePlugin::IsShotLive(std::uint8_t layer, std::uint8_t index) {
    if (!mVorlaneReady || layer < 1 || layer > 5) return false;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    const std::vector<ShotEntry>& shots = mLayerShots[static_cast<std::size_t>(layer - 1)];
    return shots.size() > index && shots[index].live;
}

const ShotEntry* VorlanePlugin::FindShotByName(const std::string& name) const {
    // The hash map keeps no order among equal names; the earliest catalogued shot is
    // the one on the lowest layer at the lowest position.
    const ShotEntry* earliest = nullptr;
    const auto [first, last] = mShotsByName.equal_range(name);
    for (auto entry = first; entry != last; ++entry) {
        const ShotEntry& candidate = entry->second;
        if (earliest == nullptr || candidate.layer < earliest->layer ||
            (candidate.layer == earliest->layer && candidate.index < earliest->index)) {
            earliest = &candidate;
        }
    }
    return earliest;
}

void VorlanePlugin::ResolveShotByName(const std::string& context, Shot& shot) {
    if (shot.name.empty()) {
        shot.mapped = false;
        return;
    }
    if (IsClearLayerName(shot.name)) {
        shot.layer = static_cast<std::uint8_t>(ClearLayerNumber(shot.name));
        shot.index = 0;
    } else {
        std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
        const ShotEntry* entry = FindShotByName(shot.name);
        if (entry == nullptr) {
            shot.mapped = false;
            return;
        }
        shot.mapped = true;
        shot.layer = entry->layer;
        shot.index = static_cast<std::int8_t>(entry->index);
    }
    // Written back every time so that the stored settings follow the shot by name.
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = "name";
    settings["layer"] = std::to_string(static_cast<unsigned>(shot.layer));
    settings["index"] =
        std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(shot.index)));
    settings["name"] = shot.name;
    SendSettings(settings, context);
}

void VorlanePlugin::ResolveMultiShotByName(const std::string& context,
                                           const MultiShotHandles& shots) {
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = "name";
    for (const ShotHandle& handle : shots) {
        Shot& shot = *handle;
        if (shot.name.empty()) {
            shot.index = -1;
            shot.mapped = false;
        } else if (IsClearLayerName(shot.name)) {
            shot.index = 0;
            shot.mapped = true;
        } else {
            {
                std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
                const ShotEntry* entry = FindShotByName(shot.name);
                // The entry's layer is not compared with the slot's: the slot's own layer
                // is what the press switches to.
                shot.index = entry != nullptr ? static_cast<std::int8_t>(entry->index) : -1;
            }
            shot.mapped = shot.index != -1;
        }
        const std::string slot = std::to_string(static_cast<unsigned>(shot.layer));
        settings["index" + slot] = std::to_string(static_cast<int>(shot.index));
        settings["name" + slot] = shot.name;
    }
    SendSettings(settings, context);
}
