#include "Utf8Text.h"

#include <algorithm>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0U;
    };
    const unsigned lead = byte(0);
    const auto continuation = [&](std::size_t offset) { return (byte(offset) & 0xC0U) == 0x80U; };
    if (lead < 0x80U) return 1;
    if (lead >= 0xC2U && lead <= 0xDFU) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0U && lead <= 0xEFU) {
        const unsigned second = byte(1);
        if (lead == 0xE0U && second < 0xA0U) return 0;
        if (lead == 0xEDU && second > 0x9FU) return 0;
        return continuation(1) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        const unsigned second = byte(1);
        if (lead == 0xF0U && second < 0x90U) return 0;
        if (lead == 0xF4U && second > 0x8FU) return 0;
        return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharacterLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string WithBadUtf8Replaced(std::string_view text, std::size_t maxBytes) {
    std::string replaced;
    replaced.reserve(std::min(text.size(), maxBytes));
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharacterLength(text, at);
        const std::size_t added = length == 0 ? kReplacement.size() : length;
        if (replaced.size() + added > maxBytes) break;
        if (length == 0) {
            replaced += kReplacement;
            ++at;
        } else {
            replaced.append(text, at, length);
            at += length;
        }
    }
    return replaced;
}
