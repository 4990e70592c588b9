#pragma once

#include <cstddef>
#include <cstdint>

/// Vorlane's layers are numbered 1 to kLayerCount.
inline constexpr std::uint8_t kLayerCount = 5;

/// The positions a key can select on one layer: a key keeps its 0-based position in a
/// signed byte, -1 meaning none, so positions 0 to 127. The plugin reads no shot beyond
/// them, however many Vorlane lists.
inline constexpr std::size_t kMaxPositions = 128;

inline bool IsLayer(int layer) {
    return layer >= 1 && layer <= kLayerCount;
}

/// The element of a per-layer array that describes `layer` (1..kLayerCount).
inline std::size_t LayerSlot(std::uint8_t layer) {
    return static_cast<std::size_t>(layer - 1);
}
