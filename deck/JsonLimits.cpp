/*
 * Turns outside text into a JSON value, checking its nesting on the raw text before parsing.
 */
#include "JsonLimits.h"

std::optional<nlohmann::json> ParseWithinDepth(const std::string& text, std::size_t depthLimit) {
    if (NestsDeeperThan(text, depthLimit)) {
        return std::nullopt;
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
