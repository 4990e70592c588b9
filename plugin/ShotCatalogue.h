#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ShotEntry.h"

class BridgeMutex;
class VorlaneBridge;

/// The plugin's copy of Vorlane's shots: layers 1 to 5, each in position order, so that
/// keys can be checked, painted and resolved by name without a call to Vorlane.
///
/// The polling thread rebuilds it with Refresh; both threads query it. A refresh reads
/// into a catalogue of its own, without this object's lock, and swaps it in at the end,
/// so a query never waits for Vorlane and never sees a catalogue in the middle of a read.
/// Queries answer from the catalogue as last read; whether Vorlane is linked is the
/// caller's business.
class ShotCatalogue {
public:
    /// Reads every layer through `bridge`. The bridge lock is held in the background for
    /// one layer's switch and count, then for two calls of one shot at a time, so a key
    /// press waits for two calls at most; when another holder selected a layer meanwhile, the
    /// read selects its own again before it goes on. `keepGoing` is asked before every
    /// call; a false answer stops the read. True when every layer was read completely.
    /// A read that stops (a shot identifier of 0 or less, a stop request) returns false
    /// and still replaces the catalogue with what it read so far. A shot with an empty name
    /// is catalogued in its place without a name: no name finds it, Names() leaves it out.
    /// `layerStarting` is told each layer (1..5) before the read of that layer begins.
    bool Refresh(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                 const std::function<bool()>& keepGoing,
                 const std::function<void(std::uint8_t)>& layerStarting);

    /// The layer (1..5) holds a shot at this 0-based position.
    bool HasShot(std::uint8_t layer, std::uint8_t index) const;
    bool IsInPreview(std::uint8_t layer, std::uint8_t index) const;
    bool IsLive(std::uint8_t layer, std::uint8_t index) const;
    /// The shot of that name on the lowest layer, at the lowest position there.
    std::optional<ShotEntry> FindByName(const std::string& name) const;
    /// The shot of that name at the lowest position of `layer` only.
    std::optional<ShotEntry> FindByNameOnLayer(const std::string& name, std::uint8_t layer) const;
    /// The shots of one layer (1..5) in position order; empty for any other layer.
    std::vector<ShotEntry> LayerShots(std::uint8_t layer) const;
    /// The position on `layer` of the shot with this identifier, if catalogued there.
    std::optional<std::uint8_t> PositionOf(std::uint8_t layer, int shotId) const;
    /// Every catalogued name in catalogue order (layer 1 first), repeats included, shots
    /// without a name left out.
    std::vector<std::string> Names() const;

    /// Some layer has a shot in preview that is not the one live there, so a go would
    /// change what is on air.
    bool PreviewDiffersFromLive() const;
    /// Records what a press did, so that keys painted from the catalogue follow it before
    /// the next read: `index` of `layer` is that layer's preview now (and its live shot
    /// too when `autoLive`).
    void MarkSelected(std::uint8_t layer, std::uint8_t index, bool autoLive);
    /// Records a go: every layer's preview is live now.
    void MarkTaken();

private:
    /// One whole catalogue, as read.
    struct Contents {
        /// Layer L is element L-1, each list in position order.
        std::array<std::vector<ShotEntry>, 5> layerShots;
        std::unordered_multimap<std::string, ShotEntry> shotsByName;
        std::vector<std::string> shotNames;

        void Add(ShotEntry entry);
    };

    /// What a press did to the shots' states: a selection, or a go when `taken`.
    struct PressMark {
        bool taken = false;
        std::uint8_t layer = 0;
        std::uint8_t index = 0;
        bool autoLive = false;
    };
    static void Apply(const PressMark& mark, Contents& contents);

    static bool ReadAll(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                        const std::function<bool()>& keepGoing,
                        const std::function<void(std::uint8_t)>& layerStarting, Contents& read);
    /// The entry at (layer, index), or null. Caller holds mCatalogueMutex.
    const ShotEntry* EntryAt(std::uint8_t layer, std::uint8_t index) const;
    /// The earliest entry of that name, on `layer` only when it is not 0. Caller holds
    /// mCatalogueMutex.
    std::optional<ShotEntry> Earliest(const std::string& name, std::uint8_t layer) const;

    mutable std::mutex mCatalogueMutex;
    /// The catalogue as last read, guarded by mCatalogueMutex.
    Contents mContents;
    /// A read is under way; guarded by mCatalogueMutex.
    bool mReading = false;
    /// Presses marked while a read was under way: the read may have seen Vorlane before them,
    /// so they are applied again to what it read before it is swapped in. Guarded by
    /// mCatalogueMutex.
    std::vector<PressMark> mMarksDuringRead;
};
