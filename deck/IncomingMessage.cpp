/*
 * Checks the shape of received JSON before use, giving nullopt or null for what does not fit.
 */
#include "IncomingMessage.h"

#include "JsonLimits.h"

std::optional<nlohmann::json> ParseMessageObject(const std::string& text) {
    auto value = ParseWithinDepth(text, kMaximumMessageDepth);
    if (value && value->is_object()) {
        return value;
    }
    return std::nullopt;
}

std::optional<int> ReadIndexMember(const nlohmann::json& object, const char* key, int limit) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_number_integer()) {
        return std::nullopt;
    }
    // Compared as long long before narrowing, so 4294967296 is refused instead of becoming 0. With
    // a limit of 4, 3 passes and 4 does not.
    auto value = member->get<long long>();
    if (value < 0 || value >= limit) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

nlohmann::json ReadPayload(const nlohmann::json& message) {
    auto payload = message.find("payload");
    return payload != message.end() ? *payload : nlohmann::json();
}
