#include "ShotName.h"

#include <algorithm>

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

/// The length of the well-formed UTF-8 character at `at`, or 0 when the bytes there do
/// not start one (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t CharacterLength(const std::string& text, std::size_t at) {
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

}  // namespace

std::string KeptShotName(const std::string& fromVorlane) {
    std::string kept;
    kept.reserve(std::min(fromVorlane.size(), kMaxNameBytes));
    std::size_t at = 0;
    while (at < fromVorlane.size()) {
        const std::size_t length = CharacterLength(fromVorlane, at);
        const std::size_t added = length == 0 ? 3 : length;
        if (kept.size() + added > kMaxNameBytes) break;
        if (length == 0) {
            kept += kReplacement;
            ++at;
        } else {
            kept.append(fromVorlane, at, length);
            at += length;
        }
    }
    return kept;
}
