#pragma once

#include <array>
#include <cstdint>
#include <mutex>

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
        std::array<std::uint64_t, 5> layers{};
        std::uint64_t toggles = 0;
    };

    /// A press changed the preview (and perhaps live) of a layer 1..5.
    void Layer(std::uint8_t layer) {
        if (layer >= 1 && layer <= 5) ++mLayers[static_cast<std::size_t>(layer - 1)];
    }
    /// A press changed what is live on every layer (Go).
    /// A press changed a toggle state; a switched auto-live also changes what a later shot
    /// press does, so every toggle counts for all three states.
    void Toggles() { ++mToggles; }

    Mark Now() const { return {mLayers, mToggles}; }
    /// A press changed the layer (1..5) since `mark` was taken.
    bool LayerPressedSince(const Mark& mark, std::uint8_t layer) const {
        const auto element = static_cast<std::size_t>(layer - 1);
        return layer >= 1 && layer <= 5 && mLayers[element] != mark.layers[element];
    }
    bool TogglesPressedSince(const Mark& mark) const { return mToggles != mark.toggles; }

private:
    std::array<std::uint64_t, 5> mLayers{};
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
        for (std::uint8_t layer = 1; layer <= 5; ++layer) {
            if ((layers >> (layer - 1)) & 1U) ledger.Layer(layer);
        }
        if (toggles) ledger.Toggles();
    }

    PressScope(const PressScope&) = delete;
    PressScope& operator=(const PressScope&) = delete;

    /// Proof of the registry lock for the operations that need it.
    const std::lock_guard<std::mutex>& Registry() const { return mHold; }

    static constexpr unsigned kAllLayers = 0x1F;
    static unsigned LayerBit(std::uint8_t layer) {
        return layer >= 1 && layer <= 5 ? 1U << (layer - 1) : 0U;
    }

private:
    std::lock_guard<std::mutex> mHold;
};
