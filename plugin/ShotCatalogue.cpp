#include "ShotCatalogue.h"

#include <algorithm>
#include <utility>

#include "BridgeMutex.h"
#include "ShotName.h"
#include "VorlaneBridge.h"

/// Reads one layer: the count, the shots the watch names, the names followed there, and
/// the preview and live shots, asking first whether what was known still holds.
///
/// Every group of calls runs in a hold of its own, so a key press waits for two calls at
/// most; a hold in which another holder selected a layer selects this layer again first.
class ShotCatalogue::LayerReader {
public:
    enum class Outcome {
        Read,
        Stopped,
        Failed,
        /// The layer answered before and now refuses to be selected, once: disabled, or
        /// Vorlane failing. Only a second refusal in a row counts as disabled.
        RefusedOnce,
    };

    LayerReader(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                std::uint8_t layer, const std::function<bool()>& keepGoing)
        : mBridge(bridge), mBridgeMutex(bridgeMutex), mLayer(layer), mKeepGoing(keepGoing) {}

    Outcome Read(const LayerContents& old, const CatalogueWatch::Layer& watch,
                 const std::vector<std::string>& names, LayerContents& fresh) {
        bool enabled = false;
        int count = 0;
        if (!Start(enabled, count)) return mOutcome;
        fresh = LayerContents();
        fresh.answered = true;
        fresh.enabled = enabled;
        if (!enabled) {
            return old.answered && old.enabled && !old.refusedOnce ? Outcome::RefusedOnce
                                                                   : Outcome::Read;
        }
        // A layer holds its Clear Layer shot at least: no shot at all is a call that failed.
        if (count <= 0) return Outcome::Failed;
        fresh.shotCount = count;
        fresh.shots.resize(
            std::min<std::size_t>(static_cast<std::size_t>(fresh.shotCount), kMaxPositions));
        mReadNow.assign(fresh.shots.size(), false);
        // While the count is unchanged, what was read before is where it was, unless a
        // shown position says otherwise.
        const bool sameCount = old.answered && old.enabled && old.shotCount == fresh.shotCount;
        mOld = sameCount ? &old : nullptr;
        mFresh = &fresh;

        if (!ReadShownPositions(old, watch)) return mOutcome;
        if (mOld != nullptr && !mMoved) {
            for (std::size_t position = 0; position < fresh.shots.size(); ++position) {
                if (!mReadNow[position]) fresh.shots[position] = old.shots[position];
            }
        }
        if (watch.everyName) {
            for (std::size_t position = 0; position < fresh.shots.size(); ++position) {
                const KnownShot& shot = fresh.shots[position];
                if ((shot.shotId == 0 || !shot.named) && !ReadAt(position, true)) return mOutcome;
            }
        }
        for (const std::string& name : names) {
            if (!AskName(name)) return mOutcome;
        }
        const bool tally = watch.onAir || watch.everyShot || !watch.positions.empty() ||
                           std::any_of(fresh.namesAsked.begin(), fresh.namesAsked.end(),
                                       [](const std::pair<const std::string, std::int32_t>& asked) {
                                           return asked.second > 0;
                                       });
        if (tally) {
            if (!FindOnAir(old, watch.onAir)) return mOutcome;
        } else {
            // Read only for names that keys of other layers follow: nothing here shows
            // the layer's preview or live, so what was known stays as it was.
            fresh.previewId = old.previewId;
            fresh.liveId = old.liveId;
        }
        fresh.everyShotKnown =
            std::all_of(fresh.shots.begin(), fresh.shots.end(),
                        [](const KnownShot& shot) { return shot.shotId != 0 && shot.named; });
        return Outcome::Read;
    }

private:
    /// Selects the layer and counts its shots.
    bool Start(bool& enabled, int& count) {
        HeldBridge held(mBridgeMutex, mBridge);
        if (!mKeepGoing()) return Stop();
        enabled = held.SwitchLayer(mLayer);
        mSelection = held.LayerSelections();
        if (!enabled) return true;
        if (!mKeepGoing()) return Stop();
        count = held.GetShotCount();
        return true;
    }

    /// Runs `calls` with the layer selected.
    template <typename Calls>
    bool Run(Calls&& calls) {
        HeldBridge held(mBridgeMutex, mBridge);
        if (!mKeepGoing()) return Stop();
        if (mSelectionUnsure || held.SelectionMovedSince(mSelection)) {
            // A key press selected its layer between two groups of this read, or a call that
            // failed took the connection, and its selection, with it.
            if (!held.SwitchLayer(mLayer)) return Fail();
            mSelection = held.LayerSelections();
            mSelectionUnsure = false;
            if (!mKeepGoing()) return Stop();
        }
        calls(held);
        return true;
    }

    bool Stop() {
        mOutcome = Outcome::Stopped;
        return false;
    }
    bool Fail() {
        mOutcome = Outcome::Failed;
        return false;
    }

    /// Reads the identifier at `position`, and its name when `named` and the identifier is
    /// not the one whose name is known already.
    bool ReadAt(std::size_t position, bool named) {
        KnownShot& shot = mFresh->shots[position];
        if (!mReadNow[position]) {
            std::int32_t shotId = 0;
            const auto readId = [&](HeldBridge& held) {
                shotId = held.GetShotIDByIndex(static_cast<int>(position) + 1);
            };
            if (!Run(readId)) return false;
            if (shotId <= 0) {
                // Within the count every position holds a shot. A call before may have failed
                // and taken the layer's selection with its connection: once more, selected.
                mSelectionUnsure = true;
                if (!Run(readId)) return false;
            }
            // Still none: the list changed under the read, or Vorlane fails. Either way this
            // read of the layer cannot be used.
            if (shotId <= 0) return Fail();
            const KnownShot* before = mOld != nullptr ? &mOld->shots[position] : nullptr;
            if (before != nullptr && before->shotId != 0 && before->shotId != shotId) {
                mMoved = true;
            }
            shot = KnownShot();
            shot.shotId = shotId;
            if (before != nullptr && before->shotId == shotId && before->named) {
                shot.named = true;
                shot.name = before->name;
            }
            mReadNow[position] = true;
        }
        if (named && !shot.named) {
            std::string name;
            if (!Run([&](HeldBridge& held) {
                    name = held.GetShotNameWithIndex(static_cast<int>(position) + 1);
                })) {
                return false;
            }
            // No name may be a failed call, which leaves the next on a new connection.
            if (name.empty()) mSelectionUnsure = true;
            shot.name = KeptShotName(name);
            // Every layer's first shot has the same name; the layer number tells them apart.
            if (shot.name == "Clear Layer") shot.name += " " + std::to_string(mLayer);
            shot.named = true;
        }
        return true;
    }

    bool ReadShownPositions(const LayerContents& old, const CatalogueWatch::Layer& watch) {
        const std::size_t readable = mFresh->shots.size();
        std::vector<std::size_t> positions;
        if (watch.everyShot) {
            for (std::size_t position = 0; position < readable; ++position) {
                positions.push_back(position);
            }
        } else {
            for (const std::uint8_t position : watch.positions) {
                if (position < readable) positions.push_back(position);
            }
            if (watch.onAir && mOld != nullptr) {
                // Where the preview and live shots were: a look there tells whether they
                // moved, and their names are on the dial's strip.
                for (const std::int32_t shotId : {old.previewId, old.liveId}) {
                    const std::optional<std::size_t> position = old.PositionOf(shotId);
                    if (shotId != 0 && position) positions.push_back(*position);
                }
            }
        }
        for (const std::size_t position : positions) {
            if (!ReadAt(position, true)) return false;
        }
        return true;
    }

    /// The position of `shotId` among the shots read now, looking further along the layer
    /// when `search`; empty when the layer does not hold it within kMaxPositions.
    std::optional<std::size_t> Locate(std::int32_t shotId, bool search, bool& ok) {
        ok = true;
        const std::optional<std::size_t> known = mFresh->PositionOf(shotId);
        if (known && mReadNow[*known]) return known;
        if (!search) return std::nullopt;
        if (known) {
            // Kept from an earlier read: look whether it is still there before searching.
            if (!ReadAt(*known, false)) {
                ok = false;
                return std::nullopt;
            }
            if (mFresh->shots[*known].shotId == shotId) return known;
        }
        for (std::size_t position = 0; position < mFresh->shots.size(); ++position) {
            if (mReadNow[position]) continue;
            if (!ReadAt(position, false)) {
                ok = false;
                return std::nullopt;
            }
            if (mFresh->shots[position].shotId == shotId) return position;
        }
        return std::nullopt;
    }

    bool AskName(const std::string& name) {
        std::int32_t shotId = 0;
        // Every layer's first shot is known as "Clear Layer" and its layer number, never by
        // the bare name, which Vorlane would match on any layer.
        if (name != "Clear Layer" &&
            !Run([&](HeldBridge& held) { shotId = held.GetShotIDByName(name); })) {
            return false;
        }
        bool ok = true;
        const std::optional<std::size_t> position =
            shotId > 0 ? Locate(shotId, true, ok) : std::nullopt;
        if (!ok) return false;
        // A shot beyond the positions a key can select counts as not listed: the plugin
        // could not say where it is.
        mFresh->namesAsked[name] = position ? shotId : 0;
        if (position) {
            KnownShot& shot = mFresh->shots[*position];
            if (!shot.named) {
                // Vorlane found it by this name, so that is its name.
                shot.named = true;
                shot.name = name;
            }
        }
        return true;
    }

    /// Finds the layer's preview and live shots: first whether the ones known still are,
    /// then among the shots read now; with `everywhere`, along the whole layer, with
    /// their positions and names.
    bool FindOnAir(const LayerContents& old, bool everywhere) {
        bool previewFound = false;
        bool liveFound = false;
        if (old.previewId != 0 &&
            !Run([&](HeldBridge& held) { previewFound = held.IsShotIDInPreview(old.previewId); })) {
            return false;
        }
        if (old.liveId != 0 &&
            !Run([&](HeldBridge& held) { liveFound = held.IsShotIDLive(old.liveId); })) {
            return false;
        }
        mFresh->previewId = previewFound ? old.previewId : 0;
        mFresh->liveId = liveFound ? old.liveId : 0;
        const auto check = [&](std::size_t position) {
            const std::int32_t shotId = mFresh->shots[position].shotId;
            if (!previewFound && shotId != old.previewId) {
                if (!Run(
                        [&](HeldBridge& held) { previewFound = held.IsShotIDInPreview(shotId); })) {
                    return false;
                }
                if (previewFound) mFresh->previewId = shotId;
            }
            if (!liveFound && shotId != old.liveId) {
                if (!Run([&](HeldBridge& held) { liveFound = held.IsShotIDLive(shotId); })) {
                    return false;
                }
                if (liveFound) mFresh->liveId = shotId;
            }
            return true;
        };
        for (std::size_t position = 0; position < mFresh->shots.size(); ++position) {
            if (previewFound && liveFound) break;
            if (mReadNow[position] && !check(position)) return false;
        }
        if (!everywhere) return true;
        for (std::size_t position = 0; position < mFresh->shots.size(); ++position) {
            if (previewFound && liveFound) break;
            if (mReadNow[position]) continue;
            if (!ReadAt(position, false) || !check(position)) return false;
        }
        // Both shots are on the dial's strip: where they are, and their names.
        for (const std::int32_t shotId : {mFresh->previewId, mFresh->liveId}) {
            if (shotId == 0) continue;
            bool ok = true;
            const std::optional<std::size_t> position = Locate(shotId, true, ok);
            if (!ok) return false;
            if (position && !ReadAt(*position, true)) return false;
        }
        return true;
    }

    const std::shared_ptr<VorlaneBridge>& mBridge;
    BridgeMutex& mBridgeMutex;
    const std::uint8_t mLayer;
    const std::function<bool()>& mKeepGoing;
    std::uint64_t mSelection = 0;
    /// The next call must select the layer again first.
    bool mSelectionUnsure = false;
    Outcome mOutcome = Outcome::Read;
    /// What was read of the layer before, while its positions still line up; else null.
    const LayerContents* mOld = nullptr;
    LayerContents* mFresh = nullptr;
    /// The positions whose identifier this read asked for.
    std::vector<bool> mReadNow;
    /// A position read now holds another shot than before.
    bool mMoved = false;
};

std::optional<std::size_t> ShotCatalogue::LayerContents::PositionOf(std::int32_t shotId) const {
    if (shotId == 0) return std::nullopt;
    for (std::size_t position = 0; position < shots.size(); ++position) {
        if (shots[position].shotId == shotId) return position;
    }
    return std::nullopt;
}

bool ShotCatalogue::Refresh(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                            const CatalogueWatch& watch, const std::function<bool()>& keepGoing,
                            const std::function<void(std::uint8_t)>& layerStarting) {
    Contents read;
    {
        MutexLock catalogueLock(mCatalogueMutex);
        read = mContents;
        mReading = true;
        mMarksDuringRead.clear();
    }
    bool complete = true;
    // Names that shot keys follow, asked layer by layer until one lists them.
    std::vector<std::string> unresolved(watch.anyLayerNames.begin(), watch.anyLayerNames.end());
    for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
        const CatalogueWatch::Layer& layerWatch = watch.Of(layer);
        std::vector<std::string> names(layerWatch.names.begin(), layerWatch.names.end());
        for (const std::string& name : unresolved) {
            if (layerWatch.names.count(name) == 0) names.push_back(name);
        }
        if (layerWatch.Empty() && names.empty()) continue;
        layerStarting(layer);
        LayerContents fresh;
        LayerReader reader(bridge, bridgeMutex, layer, keepGoing);
        const LayerReader::Outcome outcome =
            reader.Read(read[LayerSlot(layer)], layerWatch, names, fresh);
        if (outcome == LayerReader::Outcome::Stopped) {
            complete = false;
            break;
        }
        if (outcome == LayerReader::Outcome::Failed ||
            outcome == LayerReader::Outcome::RefusedOnce) {
            // What was known of the layer stands until a read that can be believed.
            read[LayerSlot(layer)].refusedOnce = outcome == LayerReader::Outcome::RefusedOnce;
            complete = false;
            continue;
        }
        unresolved.erase(std::remove_if(unresolved.begin(), unresolved.end(),
                                        [&](const std::string& name) {
                                            const auto asked = fresh.namesAsked.find(name);
                                            return asked != fresh.namesAsked.end() &&
                                                   asked->second > 0;
                                        }),
                         unresolved.end());
        read[LayerSlot(layer)] = std::move(fresh);
    }
    {
        MutexLock catalogueLock(mCatalogueMutex);
        for (const PressMark& mark : mMarksDuringRead) Apply(mark, read);
        mMarksDuringRead.clear();
        mReading = false;
        std::swap(mContents, read);
    }
    // The old contents are freed here, outside the lock.
    return complete;
}

ShotEntry ShotCatalogue::EntryOf(const LayerContents& contents, std::uint8_t layer,
                                 std::size_t position) {
    const KnownShot& shot = contents.shots[position];
    ShotEntry entry;
    entry.layer = layer;
    entry.index = static_cast<std::uint8_t>(position);
    entry.name = shot.name;
    entry.shotId = shot.shotId;
    entry.preview = shot.shotId != 0 && shot.shotId == contents.previewId;
    entry.live = shot.shotId != 0 && shot.shotId == contents.liveId;
    return entry;
}

bool ShotCatalogue::HasShot(std::uint8_t layer, std::uint8_t index) const {
    if (!IsLayer(layer)) return false;
    MutexLock catalogueLock(mCatalogueMutex);
    return index < mContents[LayerSlot(layer)].shots.size();
}

std::optional<std::string> ShotCatalogue::NameAt(std::uint8_t layer, std::uint8_t index) const {
    if (!IsLayer(layer)) return std::nullopt;
    MutexLock catalogueLock(mCatalogueMutex);
    const LayerContents& contents = mContents[LayerSlot(layer)];
    if (index >= contents.shots.size() || !contents.shots[index].named) return std::nullopt;
    return contents.shots[index].name;
}

std::optional<bool> ShotCatalogue::Lists(std::uint8_t layer, std::uint8_t index) const {
    if (!IsLayer(layer)) return false;
    MutexLock catalogueLock(mCatalogueMutex);
    const LayerContents& contents = mContents[LayerSlot(layer)];
    if (!contents.answered) return std::nullopt;
    return index < contents.shots.size();
}

bool ShotCatalogue::IsInPreview(std::uint8_t layer, std::uint8_t index) const {
    if (!IsLayer(layer)) return false;
    MutexLock catalogueLock(mCatalogueMutex);
    const LayerContents& contents = mContents[LayerSlot(layer)];
    return index < contents.shots.size() && contents.previewId != 0 &&
           contents.shots[index].shotId == contents.previewId;
}

bool ShotCatalogue::IsLive(std::uint8_t layer, std::uint8_t index) const {
    if (!IsLayer(layer)) return false;
    MutexLock catalogueLock(mCatalogueMutex);
    const LayerContents& contents = mContents[LayerSlot(layer)];
    return index < contents.shots.size() && contents.liveId != 0 &&
           contents.shots[index].shotId == contents.liveId;
}

ShotCatalogue::NameLookup ShotCatalogue::FindOnLayer(const std::string& name,
                                                     std::uint8_t layer) const {
    NameLookup lookup;
    const LayerContents& contents = mContents[LayerSlot(layer)];
    if (!contents.answered) return lookup;
    lookup.result = NameLookup::Result::NotListed;
    // A shot without a name is never found by name.
    if (!contents.enabled || name.empty()) return lookup;
    const auto asked = contents.namesAsked.find(name);
    std::optional<std::size_t> position;
    if (asked != contents.namesAsked.end()) {
        position = contents.PositionOf(asked->second);
    } else if (contents.everyShotKnown) {
        for (std::size_t at = 0; at < contents.shots.size() && !position; ++at) {
            if (contents.shots[at].name == name) position = at;
        }
    } else {
        lookup.result = NameLookup::Result::NotRead;
        return lookup;
    }
    if (position) {
        lookup.result = NameLookup::Result::Found;
        lookup.entry = EntryOf(contents, layer, *position);
    }
    return lookup;
}

ShotCatalogue::NameLookup ShotCatalogue::FindByName(const std::string& name) const {
    MutexLock catalogueLock(mCatalogueMutex);
    NameLookup lookup;
    lookup.result = NameLookup::Result::NotListed;
    for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
        const NameLookup onLayer = FindOnLayer(name, layer);
        // The lowest layer that lists it has it; one not asked may be that layer.
        if (onLayer.result != NameLookup::Result::NotListed) return onLayer;
    }
    return lookup;
}

ShotCatalogue::NameLookup ShotCatalogue::FindByNameOnLayer(const std::string& name,
                                                           std::uint8_t layer) const {
    if (!IsLayer(layer)) return NameLookup{NameLookup::Result::NotListed, {}};
    MutexLock catalogueLock(mCatalogueMutex);
    return FindOnLayer(name, layer);
}

std::vector<std::string> ShotCatalogue::Names() const {
    MutexLock catalogueLock(mCatalogueMutex);
    std::vector<std::string> names;
    for (const LayerContents& contents : mContents) {
        for (const KnownShot& shot : contents.shots) {
            if (shot.named) names.push_back(shot.name);
        }
    }
    return names;
}

std::vector<ShotEntry> ShotCatalogue::LayerShots(std::uint8_t layer) const {
    if (!IsLayer(layer)) return {};
    MutexLock catalogueLock(mCatalogueMutex);
    const LayerContents& contents = mContents[LayerSlot(layer)];
    std::vector<ShotEntry> shots;
    shots.reserve(contents.shots.size());
    for (std::size_t position = 0; position < contents.shots.size(); ++position) {
        shots.push_back(EntryOf(contents, layer, position));
    }
    return shots;
}

int ShotCatalogue::ShotCount(std::uint8_t layer) const {
    if (!IsLayer(layer)) return 0;
    MutexLock catalogueLock(mCatalogueMutex);
    return mContents[LayerSlot(layer)].shotCount;
}

std::size_t ShotCatalogue::ShotsLeftOut() const {
    MutexLock catalogueLock(mCatalogueMutex);
    std::size_t leftOut = 0;
    for (const LayerContents& contents : mContents) {
        const auto count = static_cast<std::size_t>(contents.shotCount);
        if (count > kMaxPositions) leftOut += count - kMaxPositions;
    }
    return leftOut;
}

bool ShotCatalogue::PreviewDiffersFromLive() const {
    MutexLock catalogueLock(mCatalogueMutex);
    // A layer holds one preview and one live shot at most, so its preview differs from what
    // is live exactly when the preview shot is not live. A layer with nothing in preview
    // has nothing to take: a go leaves it as it is.
    return std::any_of(mContents.begin(), mContents.end(), [](const LayerContents& contents) {
        return contents.enabled && contents.previewId != 0 && contents.previewId != contents.liveId;
    });
}

void ShotCatalogue::Apply(const PressMark& mark, Contents& contents) {
    if (mark.taken) {
        for (LayerContents& layer : contents) {
            if (layer.previewId != 0) layer.liveId = layer.previewId;
        }
        return;
    }
    if (!IsLayer(mark.layer) || mark.shotId <= 0) return;
    LayerContents& layer = contents[LayerSlot(mark.layer)];
    layer.previewId = mark.shotId;
    if (mark.autoLive) layer.liveId = mark.shotId;
}

void ShotCatalogue::MarkSelected(std::uint8_t layer, std::int8_t index, std::int32_t shotId,
                                 bool autoLive) {
    PressMark mark;
    mark.layer = layer;
    mark.shotId = shotId;
    mark.autoLive = autoLive;
    MutexLock catalogueLock(mCatalogueMutex);
    if (IsLayer(layer) && index >= 0) {
        // The press learnt which shot sits there; a read that had not yet asked keeps it.
        LayerContents& contents = mContents[LayerSlot(layer)];
        const auto position = static_cast<std::size_t>(index);
        if (position < contents.shots.size() && contents.shots[position].shotId == 0) {
            contents.shots[position].shotId = shotId;
        }
    }
    Apply(mark, mContents);
    if (mReading) mMarksDuringRead.push_back(mark);
}

void ShotCatalogue::MarkTaken() {
    PressMark mark;
    mark.taken = true;
    MutexLock catalogueLock(mCatalogueMutex);
    Apply(mark, mContents);
    if (mReading) mMarksDuringRead.push_back(mark);
}

std::optional<std::uint8_t> ShotCatalogue::PositionOf(std::uint8_t layer, int shotId) const {
    if (!IsLayer(layer)) return std::nullopt;
    MutexLock catalogueLock(mCatalogueMutex);
    const std::optional<std::size_t> position = mContents[LayerSlot(layer)].PositionOf(shotId);
    if (!position) return std::nullopt;
    return static_cast<std::uint8_t>(*position);
}
