#pragma once

#include <cstdint>
#include <string>

/// What one shot key, or one layer of one multishot key, selects, plus the state
/// last computed for it. Always created through std::make_shared and shared
/// between the registry and the operations that work on it; every field is read
/// and written under the plugin's registry lock.
struct Shot {
    /// "name" selects the shot by `name`; any other text by `layer` and `index`.
    std::string mode = "automatic";
    std::string name;
    /// Vorlane layer, 1..5 when valid.
    std::uint8_t layer = 1;
    /// 0-based position within the layer (the bridge counts from 1); -1 selects nothing.
    std::int8_t index = 0;
    bool preview = false;
    bool live = false;
    /// The shot exists in Vorlane, so the key is usable.
    bool mapped = true;
};
