#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "Layers.h"

/// Which of the states that keys show the presses have changed, so that a polling cycle
/// can tell which of the states it read a press may have overtaken. A press knows more
/// than a read that began before it: the states it changed keep what it painted until a
/// later read, while everything else the read found is applied at once.
///
/// Guarded by the plugin's registry lock: presses record through a PressScope, the
/// polling thread takes its marks and compares under the same lock.
class PressLedger {
public:
    /// The toggles, in the order of their counters.
    enum class Toggle { Broadcast, Record, AutoLive };

    /// What the ledger said at one moment.
    struct Mark {
        std::array<std::uint64_t, kLayerCount> layers{};
        std::uint64_t toggles = 0;
    };

    /// A press changed the preview (and perhaps live) of a layer 1..kLayerCount.
    void Layer(std::uint8_t layer) {
        if (IsLayer(layer)) ++mLayers[LayerSlot(layer)];
    }
    /// A press changed what is live on every layer (Go).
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

/// What one press changed, held for as long as it updates the keys: it takes the registry
/// lock and records the press in the ledger in one step, so no press can change what keys
/// show without the polling thread learning of it.
class PressScope {
public:
    /// `layers`: bit L-1 for each layer L whose preview or live the press changed.
    PressScope(std::mutex& registryMutex, PressLedger& ledger, unsigned layers, bool toggles)
        : mHold(registryMutex) {
        for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
            if ((layers >> (layer - 1)) & 1U) ledger.Layer(layer);
        }
        if (toggles) ledger.Toggles();
    }

    PressScope(const PressScope&) = delete;
    PressScope& operator=(const PressScope&) = delete;

    /// Proof of the registry lock for the operations that need it.
    const std::lock_guard<std::mutex>& Registry() const { return mHold; }

    static constexpr unsigned kAllLayers = (1U << kLayerCount) - 1;
    static unsigned LayerBit(std::uint8_t layer) {
        return IsLayer(layer) ? 1U << LayerSlot(layer) : 0U;
    }

private:
    std::lock_guard<std::mutex> mHold;
};
