#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "ClearLayerName.h"
#include "Layers.h"
#include "Shot.h"

/// What one read of Vorlane must learn, taken from the keys and dials on screen: the
/// plugin reads what they show and nothing more, so that its calls grow with the keys, not
/// with the show (every call competes with Vorlane's video and audio for its time).
struct CatalogueWatch {
    struct Layer {
        /// 0-based positions whose shot a key shows: keys by position, multishot slots.
        std::set<std::uint8_t> positions;
        /// Names a multishot slot of this layer follows: found on this layer only.
        std::set<std::string> names;
        /// Which shot is in preview and which live, wherever they sit, with their names and
        /// positions: a dial shows them, a go key lights while they differ.
        bool onAir = false;
        /// Every shot's name at hand: a dial shows any of them as soon as it is turned. Names
        /// read before are kept while the layer's count and the positions read now say the
        /// list did not change; the others are read.
        bool everyName = false;
        /// Every shot's identifier and name read now: a settings page's list, a dial that
        /// starts to browse.
        bool everyShot = false;

        bool Empty() const {
            return positions.empty() && names.empty() && !onAir && !everyName && !everyShot;
        }
    };

    /// Layer L is element L-1.
    std::array<Layer, kLayerCount> layers;
    /// Names that shot keys follow: the lowest layer that lists the name holds the key's
    /// shot, so each is asked for layer by layer until one has it.
    std::set<std::string> anyLayerNames;

    Layer& Of(std::uint8_t layer) { return layers[LayerSlot(layer)]; }
    const Layer& Of(std::uint8_t layer) const { return layers[LayerSlot(layer)]; }

    /// What a key's shot record shows: the shot at its position, or the one it follows by
    /// name: on any layer for a shot key (`onAnyLayer`), on the record's own layer for a
    /// multishot layer.
    void AddShot(const Shot& shot, bool onAnyLayer) {
        if (!IsLayer(shot.layer)) return;
        Layer& layer = Of(shot.layer);
        if (!shot.FollowsName()) {
            if (shot.index >= 0) layer.positions.insert(static_cast<std::uint8_t>(shot.index));
            return;
        }
        const int clearedLayer = ClearLayerNumber(shot.name);
        if (shot.name.empty()) return;
        if (clearedLayer != 0 && (onAnyLayer || clearedLayer == shot.layer)) {
            Of(static_cast<std::uint8_t>(clearedLayer)).positions.insert(0);
        } else if (onAnyLayer) {
            anyLayerNames.insert(shot.name);
        } else {
            layer.names.insert(shot.name);
        }
    }

    /// Nothing on screen needs Vorlane's shots.
    bool Empty() const {
        if (!anyLayerNames.empty()) return false;
        for (const Layer& layer : layers) {
            if (!layer.Empty()) return false;
        }
        return true;
    }

    /// Every shot of every layer: the read of the whole show.
    static CatalogueWatch Everything() {
        CatalogueWatch watch;
        for (Layer& layer : watch.layers) {
            layer.onAir = true;
            layer.everyShot = true;
        }
        return watch;
    }
};
