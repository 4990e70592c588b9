#pragma once

#include <array>
#include <cstdint>

#include "Layers.h"

/// Which of the states that keys show the presses have changed, so that a polling cycle
/// can tell which of the states it read a press may have overtaken. A press knows more
/// than a read that began before it: the states it changed keep what it painted until a
/// later read, while everything else the read found is applied at once.
///
/// Kept under the plugin's registry: presses record through a PressScope, the link thread
/// takes its marks and compares with the registry held.
class PressLedger {
public:
    /// What the ledger said at one moment.
    struct Mark {
        std::array<std::uint64_t, kLayerCount> layers{};
        std::uint64_t toggles = 0;
    };

    /// A press changed the preview (and perhaps live) of a layer 1..kLayerCount.
    void Layer(std::uint8_t layer) {
        if (IsLayer(layer)) ++mLayers[LayerSlot(layer)];
    }
    /// A press changed a toggle state; a switched auto-live also changes what a later shot
    /// press does, so every toggle counts for all three states.
    void Toggles() { ++mToggles; }

    Mark Now() const { return {mLayers, mToggles}; }
    /// A press changed the layer (1..kLayerCount) since `mark` was taken.
    bool LayerPressedSince(const Mark& mark, std::uint8_t layer) const {
        return IsLayer(layer) && mLayers[LayerSlot(layer)] != mark.layers[LayerSlot(layer)];
    }
    bool TogglesPressedSince(const Mark& mark) const { return mToggles != mark.toggles; }

private:
    std::array<std::uint64_t, kLayerCount> mLayers{};
    std::uint64_t mToggles = 0;
};
