#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

/// Reads a number the way key settings store them: leading white space skipped, an
/// optional sign, decimal digits up to the first other character (the rest ignored).
/// Empty when there is no digit or the value does not fit a signed 32-bit integer.
std::optional<std::int32_t> ParseSettingNumber(const std::string& text);

/// The 8-bit layer field keeps the value modulo 256.
inline std::uint8_t StoredLayer(std::int32_t value) {
    return static_cast<std::uint8_t>(value);
}
/// The 8-bit index field keeps the low 8 bits as a two's complement value.
inline std::int8_t StoredIndex(std::int32_t value) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value));
}

/// The member's value if `value` is an object with a boolean member `key`; false otherwise.
bool ReadBoolMember(const nlohmann::json& value, const std::string& key);
