#include "SettingsFormat.h"

#include <limits>

std::optional<std::int32_t> ParseSettingNumber(const std::string& text) {
    std::size_t at = 0;
    // The C locale's white space, as the conversion functions of the C library skip it.
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t digitsStart = at;
    // Accumulate as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    // The digits are summed as a positive magnitude that may reach 2147483648, so "-2147483648"
    // parses; without the minus, the maximum check below rejects it.
    constexpr std::int64_t kLimit =
        -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
    bool tooLarge = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Further digits are skipped once the limit is passed, so a long run of them cannot
        // overflow the 64-bit value.
        if (!tooLarge) {
            value = value * 10 + (text[at] - '0');
            if (value > kLimit) tooLarge = true;
        }
    }
    if (at == digitsStart || tooLarge) return std::nullopt;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool ReadBoolMember(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) return false;
    const auto member = value.find(key);
    // The type check comes first because get<bool> throws on other types; the string "true"
    // therefore reads as false.
    if (member == value.end() || !member->is_boolean()) return false;
    return member->get<bool>();
}
