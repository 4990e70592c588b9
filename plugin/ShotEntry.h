#pragma once

#include <cstdint>
#include <string>

/// One shot of Vorlane as the catalogue last read it.
struct ShotEntry {
    std::uint8_t layer = 0;
    /// 0-based position in its layer; the bridge numbers the same shot index + 1.
    std::uint8_t index = 0;
    /// As the bridge returned it, except that a bare "Clear Layer" gets " <layer>" appended
    /// so that the layers' Clear Layer shots can be told apart by name.
    std::string name;
    bool preview = false;
    bool live = false;
    /// Vorlane's identifier; always greater than 0 in a stored entry.
    std::int32_t shotId = 0;
};
