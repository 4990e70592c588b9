#pragma once

#include <string>

#include "VorlaneBinding.h"

/// The program's narrow strings are UTF-8; the binding's strings are UTF-16
/// and may be null. Both conversions throw on failure, inside the bridge's
/// containment, which turns that into the member's neutral value.
namespace narrow_string {

/// The characters of `name` up to its first NUL byte, decoded from UTF-8.
/// Throws std::runtime_error when they are not valid UTF-8.
std::u16string ToManaged(const std::string& name);

/// `text` as UTF-8: null becomes empty, and a character UTF-8 cannot carry
/// (a lone surrogate) becomes "?". Throws std::length_error when the result
/// would be longer than a 32-bit length can say.
std::string FromManaged(const ManagedString& text);

}  // namespace narrow_string
