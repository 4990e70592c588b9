#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

/// How much of a JSON text ParseBounded keeps.
struct JsonBounds {
    /// Deeper text is refused whole: copying, comparing and printing a value recurse once
    /// per level.
    std::size_t depth = 64;
    /// The members of an object and the elements of an array kept; the rest are read past.
    std::size_t elements = 128;
    /// The bytes of a text kept (keys too), cut before a whole character.
    std::size_t textBytes = 256;
};

/// The JSON value of `text` as far as `bounds` keep it, or nullopt when it is not JSON or
/// nests deeper than bounds.depth. What is left out is read past, never built: the value
/// costs what is kept, however large the text. An array that lost elements and is a
/// member of an object gets a sibling named after it with "LeftOut" added, holding how
/// many it lost ({"shots": [...128 kept], "shotsLeftOut": 499872}).
std::optional<nlohmann::json> ParseBounded(std::string_view text, const JsonBounds& bounds);
