#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogueWatch.h"
#include "Layers.h"
#include "Mutex.h"
#include "ShotEntry.h"

class BridgeMutex;
class VorlaneBridge;

/// What the plugin knows of Vorlane's shots: per layer, how many shots it lists, the
/// identifier and name of the shots that keys and dials show, and which shot is in
/// preview and which live; so that keys can be checked, painted and resolved by name
/// without a call to Vorlane.
///
/// The link thread updates it with Refresh, reading only what a CatalogueWatch asks for
/// and, where it can, only whether what it knew still holds: a layer has at most one
/// preview and one live shot, so while both still answer yes and the count and the shown
/// positions are unchanged, nothing else on that layer needs reading. Both threads query
/// it. A refresh reads into contents of its own, without this object's lock, and swaps
/// them in at the end, so a query never waits for Vorlane and never sees a read half done.
class ShotCatalogue {
public:
    /// What a lookup by name found.
    struct NameLookup {
        enum class Result {
            Found,      ///< `entry` holds the shot
            NotListed,  ///< no layer that was asked lists the name
            NotRead,    ///< some layer was never asked for the name: a read must ask it
        };
        Result result = Result::NotRead;
        ShotEntry entry;
    };

    /// Reads what `watch` asks for through `bridge`, layer by layer. The bridge lock is held
    /// in the background for one or two calls at a time, so a key press waits for two
    /// calls at most; when another holder selected a layer meanwhile, the read selects its
    /// own again before it goes on. `keepGoing` is asked before every call; a false answer
    /// stops the read. True when every layer asked for was read completely. A layer whose
    /// read stops (a shot identifier of 0 or less where the count promised a shot, a stop
    /// request, a count of 0 where Vorlane always lists a Clear Layer shot, a layer that
    /// answered before and refuses to be selected for the first time) keeps what was known of
    /// it before; the layers read before stay read.
    /// Layers the watch does not ask for keep what was known of them. `layerStarting` is
    /// told each layer (1..kLayerCount) before the read of that layer begins.
    bool Refresh(const std::shared_ptr<VorlaneBridge>& bridge, BridgeMutex& bridgeMutex,
                 const CatalogueWatch& watch, const std::function<bool()>& keepGoing,
                 const std::function<void(std::uint8_t)>& layerStarting);

    /// The layer (1..kLayerCount) lists a shot at this 0-based position.
    bool HasShot(std::uint8_t layer, std::uint8_t index) const;
    /// The same, or nothing while no read has looked at the layer yet.
    std::optional<bool> Lists(std::uint8_t layer, std::uint8_t index) const;
    bool IsInPreview(std::uint8_t layer, std::uint8_t index) const;
    bool IsLive(std::uint8_t layer, std::uint8_t index) const;
    /// The name of the shot at this 0-based position of the layer (1..kLayerCount), if there is
    /// one.
    std::optional<std::string> NameAt(std::uint8_t layer, std::uint8_t index) const;
    /// The shot of that name on the lowest layer, at the lowest position there.
    NameLookup FindByName(const std::string& name) const;
    /// The shot of that name at the lowest position of `layer` only.
    NameLookup FindByNameOnLayer(const std::string& name, std::uint8_t layer) const;
    /// The shots of one layer (1..kLayerCount) in position order, as far as they were read: a shot
    /// whose identifier was not read has shotId 0 and an empty name. Empty for any other
    /// layer.
    std::vector<ShotEntry> LayerShots(std::uint8_t layer) const;
    /// How many shots Vorlane listed on the layer at the last read, beyond what the plugin
    /// reads included.
    int ShotCount(std::uint8_t layer) const;
    /// The position on `layer` of the shot with this identifier, if it was read there.
    std::optional<std::uint8_t> PositionOf(std::uint8_t layer, int shotId) const;
    /// Every name read, in catalogue order (layer 1 first, each in position order), repeats
    /// included: the whole show after a refresh that watched everything.
    std::vector<std::string> Names() const;
    /// How many shots Vorlane listed beyond the positions a key can select, over all layers.
    std::size_t ShotsLeftOut() const;

    /// Some layer has a shot in preview that is not the one live there, so a go would
    /// change what is on air.
    bool PreviewDiffersFromLive() const;
    /// Records what a press did, so that keys painted from the catalogue follow it before
    /// the next read: the shot `shotId` of `layer` (at `index`, -1 when its position is not
    /// known) is that layer's preview now (and its live shot too when `autoLive`).
    void MarkSelected(std::uint8_t layer, std::int8_t index, std::int32_t shotId, bool autoLive);
    /// Records a go: every layer's preview is live now.
    void MarkTaken();

private:
    /// One shot as far as it was read.
    struct KnownShot {
        /// 0 while the identifier at this position was not read.
        std::int32_t shotId = 0;
        bool named = false;
        std::string name;
    };

    /// One layer as read.
    struct LayerContents {
        /// The layer was read at least once, so its answers below count.
        bool answered = false;
        /// Vorlane selects the layer (a disabled layer lists nothing).
        bool enabled = false;
        /// The last read found the layer refusing to be selected, and kept what it knew.
        bool refusedOnce = false;
        /// As Vorlane counted, never negative.
        int shotCount = 0;
        /// One element per position up to kMaxPositions.
        std::vector<KnownShot> shots;
        /// The preview and the live shot where known; 0 for none found.
        std::int32_t previewId = 0;
        std::int32_t liveId = 0;
        /// Every position's identifier and name are known, read now or kept from a read
        /// that found the list as it is.
        bool everyShotKnown = false;
        /// Names asked of Vorlane on this layer, with its answer (0: not listed here).
        std::map<std::string, std::int32_t> namesAsked;

        /// The position of the shot with this identifier, if read.
        std::optional<std::size_t> PositionOf(std::int32_t shotId) const;
    };

    using Contents = std::array<LayerContents, kLayerCount>;

    /// What a press did to the shots' states: a selection, or a go when `taken`.
    struct PressMark {
        bool taken = false;
        std::uint8_t layer = 0;
        std::int32_t shotId = 0;
        bool autoLive = false;
    };

    class LayerReader;

    static void Apply(const PressMark& mark, Contents& contents);
    static ShotEntry EntryOf(const LayerContents& contents, std::uint8_t layer,
                             std::size_t position);
    /// The lookup of `name` on one layer.
    NameLookup FindOnLayer(const std::string& name, std::uint8_t layer) const
        REQUIRES(mCatalogueMutex);

    mutable Mutex mCatalogueMutex;
    /// Every layer as last read.
    Contents mContents GUARDED_BY(mCatalogueMutex);
    /// A read is under way.
    bool mReading GUARDED_BY(mCatalogueMutex) = false;
    /// Presses marked while a read was under way: the read may have seen Vorlane before them,
    /// so they are applied again to what it read before it is swapped in.
    std::vector<PressMark> mMarksDuringRead GUARDED_BY(mCatalogueMutex);
};
