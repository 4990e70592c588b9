#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Reading what the plugin, a settings page or a deck page sent. Anything
// that is not what the deck expects reads as absent; nothing here throws for
// the shape of a message.

/// The message as a JSON object, or nullopt when it is not one or nests
/// deeper than the deck takes on its sockets.
std::optional<nlohmann::json> ParseMessageObject(const std::string& text);

/// The integer member `key` of `object` when it lies in 0 .. limit - 1: a key
/// position, or a key's state.
std::optional<int> ReadIndexMember(const nlohmann::json& object, const char* key, int limit);

/// The "payload" member as it stands, whatever its type; null when there is none.
nlohmann::json ReadPayload(const nlohmann::json& message);
