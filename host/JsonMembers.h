#pragma once

#include <nlohmann/json.hpp>
#include <string>

/// The text of the string member `key` of `value`, or a copy of
/// `defaultValue` when `value` is not an object or has no such string member.
/// Never throws for the shape of `value`.
std::string ReadStringMember(const nlohmann::json& value, const std::string& key,
                             const std::string& defaultValue);

/// Copies the object member `key` of `value` into `out` and returns true; when
/// `value` is not an object or has no such object member, leaves `out`
/// unchanged and returns false.
bool ReadObjectMember(const nlohmann::json& value, const std::string& key, nlohmann::json& out);
