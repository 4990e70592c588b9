#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

/// The text of the string member `key` of `value`, or a copy of
/// `defaultValue` when `value` is not an object or has no such string member.
/// Never throws for the shape of `value`.
std::string ReadStringMember(const nlohmann::json& value, const std::string& key,
                             const std::string& defaultValue);

/// Copies the object member `key` of `value` into `out` and returns true; when
/// `value` is not an object or has no such object member, leaves `out`
/// unchanged and returns false.
bool ReadObjectMember(const nlohmann::json& value, const std::string& key, nlohmann::json& out);

/// True when the arrays and objects of `text` nest deeper than `limit`.
/// Brackets inside strings do not count; the text need not be valid JSON.
/// Checked before parsing text from outside: copying, comparing and printing
/// a parsed value recurse once per level.
bool NestsDeeperThan(std::string_view text, std::size_t limit);
