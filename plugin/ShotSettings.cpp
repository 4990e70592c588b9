/*
 * Converts key settings between JSON strings and ShotSettings, in both directions. Both readers
 * take their numbers through NumberMember and return nothing when one does not parse; both writers
 * turn the numbers back into strings under the same member names.
 */
#include "ShotSettings.h"

#include "JsonMembers.h"
#include "Layers.h"
#include "SettingsFormat.h"

namespace {

/// The member `key` of `settings` read as a number, if it is one.
std::optional<std::int32_t> NumberMember(const nlohmann::json& settings, const std::string& key) {
    return ParseSettingNumber(ReadStringMember(settings, key, ""));
}

// Members count layers from 1 while elements count from 0: element 0 gives "1", as in "index1".
std::string LayerDigit(std::size_t element) {
    return std::to_string(element + 1);
}

}  // namespace

std::optional<ShotSettings> ShotSettings::FromShotKey(const nlohmann::json& settings) {
    // Both numbers are read before anything is kept, so a key whose settings are not yet
    // filled in has none.
    const std::optional<std::int32_t> layer = NumberMember(settings, "layer");
    const std::optional<std::int32_t> index = NumberMember(settings, "index");
    if (!layer || !index) return std::nullopt;
    ShotSettings read;
    read.mode = ReadStringMember(settings, "mode", "");
    // Both numbers are narrowed to 8 bits here: layer 257 is kept as 1, index 200 as -56.
    read.choices.push_back(
        Choice{StoredLayer(*layer), StoredIndex(*index), ReadStringMember(settings, "name", "")});
    return read;
}

std::optional<ShotSettings> ShotSettings::FromMultiShotKey(const nlohmann::json& settings) {
    ShotSettings read;
    read.mode = ReadStringMember(settings, "mode", "");
    for (std::size_t element = 0; element < kLayerCount; ++element) {
        const std::optional<std::int32_t> index =
            NumberMember(settings, "index" + LayerDigit(element));
        // One unreadable index voids the whole key; the choices gathered so far are dropped, so a
        // result holds exactly kLayerCount of them.
        if (!index) return std::nullopt;
        read.choices.push_back(
            Choice{static_cast<std::uint8_t>(element + 1), StoredIndex(*index),
                   ReadStringMember(settings, "name" + LayerDigit(element), "")});
    }
    return read;
}

nlohmann::json ShotSettings::ShotKeyJson() const {
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = mode;
    // With no choice only the mode is written; front() on an empty vector would be undefined.
    if (choices.empty()) return settings;
    const Choice& choice = choices.front();
    settings["layer"] = std::to_string(static_cast<unsigned>(choice.layer));
    settings["index"] = std::to_string(static_cast<int>(choice.index));
    settings["name"] = choice.name;
    return settings;
}

nlohmann::json ShotSettings::MultiShotKeyJson() const {
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = mode;
    // Runs over the choices present, not kLayerCount: a shorter list simply writes no members for
    // the later layers.
    for (std::size_t element = 0; element < choices.size(); ++element) {
        settings["index" + LayerDigit(element)] =
            std::to_string(static_cast<int>(choices[element].index));
        settings["name" + LayerDigit(element)] = choices[element].name;
    }
    return settings;
}
