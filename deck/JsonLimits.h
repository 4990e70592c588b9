#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "JsonMembers.h"

// How deep and how large the JSON the deck takes from outside may be.
// Parsing is iterative, but copying, comparing and printing a parsed value
// recurse once per level, so text nested a hundred thousand levels deep
// would exhaust the stack long after it was read. Everything the deck and
// its pages exchange is a few levels deep; key settings are the deepest part.

/// A message on one of the deck's sockets.
constexpr std::size_t kMaximumMessageDepth = 64;
/// A file the deck reads: the profile holds settings three levels down.
constexpr std::size_t kMaximumFileDepth = 128;

/// The JSON value of `text`, or nullopt when it is not JSON or nests deeper than `depthLimit`.
std::optional<nlohmann::json> ParseWithinDepth(const std::string& text, std::size_t depthLimit);
