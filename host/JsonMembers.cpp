/*
 * Looks up members of parsed JSON by testing type before access, so a missing member and one of
 * the wrong type end alike.
 */
#include "JsonMembers.h"

std::string ReadStringMember(const nlohmann::json& value, const std::string& key,
                             const std::string& defaultValue) {
    if (!value.is_object()) return defaultValue;
    const auto member = value.find(key);
    if (member == value.end() || !member->is_string()) return defaultValue;
    // get_ref throws on a type mismatch, which the is_string test above rules out.
    return member->get_ref<const std::string&>();
}

bool ReadObjectMember(const nlohmann::json& value, const std::string& key, nlohmann::json& out) {
    if (!value.is_object()) return false;
    const auto member = value.find(key);
    // The end test comes first because an end iterator must not be dereferenced.
    if (member == value.end() || !member->is_object()) return false;
    out = *member;
    return true;
}
