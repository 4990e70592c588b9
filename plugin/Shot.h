#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The settings "mode" that makes a key follow its shot by name; every other text (the
/// default "automatic" among them) selects by layer and position. Compared exactly.
inline bool IsNameMode(std::string_view mode) {
    return mode == "name";
}

/// What one shot key, or one layer of one multishot key, selects, plus the state
/// last computed for it. The parts keep their records under the plugin's registry
/// and read and write them with it held; a press works on a copy.
struct Shot {
    /// "name" selects the shot by `name`; any other text by `layer` and `index`.
    std::string mode = "automatic";
    std::string name;
    /// Vorlane layer, 1..kLayerCount when valid.
    std::uint8_t layer = 1;
    /// 0-based position within the layer (the bridge counts from 1); -1 selects nothing.
    std::int8_t index = 0;
    bool preview = false;
    bool live = false;
    /// The shot exists in Vorlane, so the key is usable.
    bool mapped = true;

    bool FollowsName() const { return IsNameMode(mode); }
};
