/*
 * Converts text between UTF-8 and UTF-16, one code point at a time. DecodeUtf8() gives up the
 * whole text at the first malformed sequence, whereas EncodeUtf8() carries on past a lone
 * surrogate with the caller's replacement.
 */
#include "Utf16.h"

#include <cstdint>

namespace automation {
namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Does not check its input: the caller must keep surrogates and values above 0x10FFFF out. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::optional<std::u16string> DecodeUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        char32_t codePoint = 0;
        std::size_t length = 0;
        // The first continuation byte's range excludes overlong forms,
        // surrogates and code points beyond U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0Fu;
            length = 3;
            // E0 80 would start an overlong form of a value below 0x800, and ED A0 a surrogate.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07u;
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
            return std::nullopt;
        }
        // Must come before the loop, which reads `length` bytes without checking the end.
        if (text.size() - index < length) return std::nullopt;
        for (std::size_t offset = 1; offset < length; ++offset) {
            const auto byte = static_cast<unsigned char>(text[index + offset]);
            if (offset == 1 ? (byte < low || byte > high) : !IsContinuation(byte))
                return std::nullopt;
            codePoint = (codePoint << 6) | (byte & 0x3Fu);
        }
        if (codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
            // give DE00.
            codePoint -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            out += static_cast<char16_t>(codePoint);
        }
        index += length;
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() &&
            text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
            const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                       (static_cast<char32_t>(text[index + 1]) - 0xDC00);
            AppendUtf8(out, codePoint);
            // Steps over the low half, which the next turn would otherwise replace as a lone
            // surrogate.
            ++index;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Only this unit is replaced; whatever follows a lone high surrogate is still encoded
            // normally.
            out += replacement;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace automation
