#include "ShotCatalogue.h"

#include <algorithm>
#include <utility>

#include "BridgeMutex.h"
#include "VorlaneBridge.h"

void ShotCatalogue::Contents::Add(ShotEntry entry) {
    // A shot with an empty name is a shot without a name: it keeps its place on its layer,
    // and no name finds it.
    if (!entry.name.empty()) {
        shotNames.push_back(entry.name);
        shotsByName.emplace(entry.name, entry);
    }
    layerShots[static_cast<std::size_t>(entry.layer - 1)].push_back(std::move(entry));
}

bool ShotCatalogue::Refresh(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                            const std::function<bool()>& keepGoing,
                            const std::function<void(std::uint8_t)>& layerStarting) {
    Contents read;
    {
        std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
        mReading = true;
        mMarksDuringRead.clear();
    }
    const bool complete = ReadAll(bridge, bridgeMutex, keepGoing, layerStarting, read);
    {
        std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
        for (const PressMark& mark : mMarksDuringRead) Apply(mark, read);
        mMarksDuringRead.clear();
        mReading = false;
        std::swap(mContents, read);
    }
    // The old catalogue is freed here, outside the lock.
    return complete;
}

bool ShotCatalogue::ReadAll(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                            const std::function<bool()>& keepGoing,
                            const std::function<void(std::uint8_t)>& layerStarting,
                            Contents& read) {
    for (int layer = 1; layer <= 5; ++layer) {
        layerStarting(static_cast<std::uint8_t>(layer));
        std::uint8_t count = 0;
        std::uint64_t ownSelection = 0;
        {
            HeldBridge held(bridgeMutex, bridge);
            if (!keepGoing()) return false;
            if (!held.SwitchLayer(layer)) continue;
            ownSelection = held.LayerSelections();
            if (!keepGoing()) return false;
            // Only the low 8 bits count: a layer holds at most 255 positions here.
            count = static_cast<std::uint8_t>(held.GetShotCount());
        }
        for (int position = 1; position <= count; ++position) {
            std::string name;
            int shotId = 0;
            {
                // The two calls that rely on the layer selection, in one hold.
                HeldBridge held(bridgeMutex, bridge);
                if (held.SelectionMovedSince(ownSelection)) {
                    // A key press selected its layer between two shots of this read.
                    if (!keepGoing() || !held.SwitchLayer(layer)) return false;
                    ownSelection = held.LayerSelections();
                }
                if (!keepGoing()) return false;
                name = held.GetShotNameWithIndex(position);
                if (!keepGoing()) return false;
                shotId = held.GetShotIDByIndex(position);
                if (shotId <= 0) return false;
            }
            // The two that name the shot by its identifier, in a hold of their own, so a
            // press waits for two calls at most.
            HeldBridge held(bridgeMutex, bridge);
            ShotEntry entry;
            entry.layer = static_cast<std::uint8_t>(layer);
            entry.index = static_cast<std::uint8_t>(position - 1);
            if (!keepGoing()) return false;
            entry.preview = held.IsShotIDInPreview(shotId);
            if (!keepGoing()) return false;
            entry.live = held.IsShotIDLive(shotId);
            entry.shotId = shotId;
            // Every layer's first shot has the same name; the layer number tells them apart.
            if (name == "Clear Layer") name += " " + std::to_string(layer);
            entry.name = std::move(name);
            read.Add(std::move(entry));
        }
    }
    return true;
}

const ShotEntry* ShotCatalogue::EntryAt(std::uint8_t layer, std::uint8_t index) const {
    if (layer < 1 || layer > 5) return nullptr;
    const std::vector<ShotEntry>& shots = mContents.layerShots[static_cast<std::size_t>(layer - 1)];
    return index < shots.size() ? &shots[index] : nullptr;
}

bool ShotCatalogue::HasShot(std::uint8_t layer, std::uint8_t index) const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return EntryAt(layer, index) != nullptr;
}

bool ShotCatalogue::IsInPreview(std::uint8_t layer, std::uint8_t index) const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    const ShotEntry* entry = EntryAt(layer, index);
    return entry != nullptr && entry->preview;
}

bool ShotCatalogue::IsLive(std::uint8_t layer, std::uint8_t index) const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    const ShotEntry* entry = EntryAt(layer, index);
    return entry != nullptr && entry->live;
}

std::optional<ShotEntry> ShotCatalogue::Earliest(const std::string& name,
                                                 std::uint8_t layer) const {
    // The hash map keeps no order among equal names; the earliest catalogued shot is the
    // one on the lowest layer at the lowest position.
    const ShotEntry* earliest = nullptr;
    const auto [first, last] = mContents.shotsByName.equal_range(name);
    for (auto found = first; found != last; ++found) {
        const ShotEntry& candidate = found->second;
        if (layer != 0 && candidate.layer != layer) continue;
        if (earliest == nullptr || candidate.layer < earliest->layer ||
            (candidate.layer == earliest->layer && candidate.index < earliest->index)) {
            earliest = &candidate;
        }
    }
    if (earliest == nullptr) return std::nullopt;
    return *earliest;
}

std::optional<ShotEntry> ShotCatalogue::FindByName(const std::string& name) const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return Earliest(name, 0);
}

std::optional<ShotEntry> ShotCatalogue::FindByNameOnLayer(const std::string& name,
                                                          std::uint8_t layer) const {
    if (layer < 1 || layer > 5) return std::nullopt;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return Earliest(name, layer);
}

std::vector<std::string> ShotCatalogue::Names() const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return mContents.shotNames;
}

std::vector<ShotEntry> ShotCatalogue::LayerShots(std::uint8_t layer) const {
    if (layer < 1 || layer > 5) return {};
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    return mContents.layerShots[layer - 1];
}

bool ShotCatalogue::PreviewDiffersFromLive() const {
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    // A layer holds one preview and one live shot at most, so its preview differs from what
    // is live exactly when the preview shot is not live. A layer with nothing in preview
    // has nothing to take: a go leaves it as it is.
    for (const std::vector<ShotEntry>& shots : mContents.layerShots) {
        for (const ShotEntry& entry : shots) {
            if (entry.preview && !entry.live) return true;
        }
    }
    return false;
}

void ShotCatalogue::Apply(const PressMark& mark, Contents& contents) {
    if (mark.taken) {
        for (std::vector<ShotEntry>& shots : contents.layerShots) {
            const bool hasPreview = std::any_of(
                shots.begin(), shots.end(), [](const ShotEntry& entry) { return entry.preview; });
            if (!hasPreview) continue;
            for (ShotEntry& entry : shots) entry.live = entry.preview;
        }
        return;
    }
    if (mark.layer < 1 || mark.layer > 5) return;
    std::vector<ShotEntry>& shots = contents.layerShots[static_cast<std::size_t>(mark.layer - 1)];
    // A position the catalogue does not hold changes nothing: Vorlane ignored that press.
    if (mark.index >= shots.size()) return;
    for (ShotEntry& entry : shots) {
        entry.preview = entry.index == mark.index;
        if (mark.autoLive) entry.live = entry.index == mark.index;
    }
}

void ShotCatalogue::MarkSelected(std::uint8_t layer, std::uint8_t index, bool autoLive) {
    PressMark mark;
    mark.layer = layer;
    mark.index = index;
    mark.autoLive = autoLive;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    Apply(mark, mContents);
    if (mReading) mMarksDuringRead.push_back(mark);
}

void ShotCatalogue::MarkTaken() {
    PressMark mark;
    mark.taken = true;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    Apply(mark, mContents);
    if (mReading) mMarksDuringRead.push_back(mark);
}

std::optional<std::uint8_t> ShotCatalogue::PositionOf(std::uint8_t layer, int shotId) const {
    if (layer < 1 || layer > 5) return std::nullopt;
    std::lock_guard<std::mutex> catalogueLock(mCatalogueMutex);
    for (const ShotEntry& entry : mContents.layerShots[static_cast<std::size_t>(layer - 1)]) {
        if (entry.shotId == shotId) return entry.index;
    }
    return std::nullopt;
}
