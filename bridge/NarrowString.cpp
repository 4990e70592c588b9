/*
 * Converts names between the program's UTF-8 and the binding's UTF-16, leaving the encoding rules
 * to the automation helpers and reporting failure by exception.
 */
#include "NarrowString.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "Utf16.h"

namespace narrow_string {

std::u16string ToManaged(const std::string& name) {
    // strlen ends the view at the first NUL, so "ab\0cd" is decoded as "ab".
    std::optional<std::u16string> text =
        automation::DecodeUtf8(std::string_view(name.c_str(), std::strlen(name.c_str())));
    if (!text) throw std::runtime_error("the name is not valid UTF-8");
    return std::move(*text);
}

std::string FromManaged(const ManagedString& text) {
    if (!text) return {};
    std::string encoded = automation::EncodeUtf8(*text, "?");
    if (encoded.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("the name is too long");
    }
    return encoded;
}

}  // namespace narrow_string
