#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

/// The settings of shot and multishot keys, as their settings pages write them
/// (plugin-folder/pi/shot-settings.js states the same format for the pages and the deck):
///   a shot key:      {"mode", "layer", "index", "name"}
///   a multishot key: {"mode", "index1", "name1", ... one index and name per layer}
/// Every value is a JSON string. "mode": "name" follows each shot by its name; any other text
/// (the default "automatic" among them) selects by layer and index. An index is a shot's place
/// on its layer counted from 0, the layer's Clear Layer shot; -1 selects nothing (a multishot
/// layer left alone). Numbers read as ParseSettingNumber reads them; a key whose numbers do
/// not all read as numbers has no settings yet.
struct ShotSettings {
    /// One shot the key selects.
    struct Choice {
        /// 1..kLayerCount when valid; the 8-bit layer keeps the value modulo 256.
        std::uint8_t layer = 1;
        /// The 8-bit index keeps the low 8 bits as a two's complement value.
        std::int8_t index = 0;
        std::string name;
    };

    std::string mode;
    /// A shot key's one choice, or a multishot key's, one per layer (element k for layer k+1).
    std::vector<Choice> choices;

    /// Empty when a number does not read as one.
    static std::optional<ShotSettings> FromShotKey(const nlohmann::json& settings);
    static std::optional<ShotSettings> FromMultiShotKey(const nlohmann::json& settings);
    /// The settings as the key stores them.
    nlohmann::json ShotKeyJson() const;
    nlohmann::json MultiShotKeyJson() const;
};
