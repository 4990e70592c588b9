#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// A message the deck wants delivered; the server decides how.
struct Outgoing {
    enum class To {
        Plugin,
        /// Every settings page open for `context`.
        Inspectors,
        /// Every open deck page.
        Pages,
    };
    To to;
    std::string context;
    nlohmann::json message;
};

/// The messages one event causes, in the order they are to be sent.
using Outbox = std::vector<Outgoing>;
