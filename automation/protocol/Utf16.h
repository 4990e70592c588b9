#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Conversions between UTF-8 (the wire and the program's narrow strings) and
/// UTF-16 (the binding's managed strings).
namespace automation {

/// Decodes strict UTF-8: overlong forms, encoded surrogates, code points
/// beyond U+10FFFF and cut sequences are errors (nothing is returned).
std::optional<std::u16string> DecodeUtf8(std::string_view text);

/// Encodes UTF-16 as UTF-8. A lone surrogate, the one thing UTF-8 cannot
/// carry, becomes `replacement`.
std::string EncodeUtf8(std::u16string_view text, std::string_view replacement);

}  // namespace automation
