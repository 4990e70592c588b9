#include "JsonMembers.h"

std::string ReadStringMember(const nlohmann::json& value, const std::string& key,
                             const std::string& defaultValue) {
    if (!value.is_object()) return defaultValue;
    const auto member = value.find(key);
    if (member == value.end() || !member->is_string()) return defaultValue;
    return member->get_ref<const std::string&>();
}

bool ReadObjectMember(const nlohmann::json& value, const std::string& key, nlohmann::json& out) {
    if (!value.is_object()) return false;
    const auto member = value.find(key);
    if (member == value.end() || !member->is_object()) return false;
    out = *member;
    return true;
}

bool NestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char character : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
            }
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > limit) return true;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}
