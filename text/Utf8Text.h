#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the system's texts must be: names from Vorlane may hold bytes of another
// encoding, and every message that carries them must still be valid UTF-8 (a WebSocket
// text frame, a JSON text).

/// The length of the well-formed UTF-8 character at `at`, or 0 when the bytes there do not
/// start one (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at);

/// Whether every byte of `text` is part of a well-formed character.
bool IsValidUtf8(std::string_view text);

/// `text` with every byte that is not part of a well-formed character replaced by U+FFFD,
/// ended before the first character that would take it past `maxBytes`, so the result is
/// always whole characters.
std::string WithBadUtf8Replaced(std::string_view text,
                                std::size_t maxBytes = std::string_view::npos);
