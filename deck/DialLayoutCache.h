#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "PluginManifest.h"

/// The dial layouts the deck has resolved, each read and checked once.
///
/// Every view of a dial and every setFeedback needs its layout; reading the file again
/// each time let a plugin that sends feedback quickly keep the deck reading and parsing
/// for as long as it liked. A layout file is read the first time a name is asked for,
/// and its items, or the reason it cannot be used, are kept for the rest of the run (the
/// plugin's folder does not change under a running host). At most kMaximumKept names are
/// kept: beyond them the cache starts afresh, so names a plugin invents cost it reads,
/// never the deck memory.
class DialLayoutCache {
public:
    static constexpr std::size_t kMaximumKept = 64;
    /// A name longer than any path is never a layout: it is refused without being kept.
    static constexpr std::size_t kLongestKeptName = 4096;

    /// A layout as dial_layouts::Resolve gives it, and the keys of its items.
    struct Layout {
        nlohmann::json layout;
        std::set<std::string> itemKeys;
    };

    explicit DialLayoutCache(const PluginManifest& manifest);

    /// The layout `name` stands for. Throws LayoutError naming what is wrong, the same
    /// error each time for the same name. The reference lasts until the next call.
    const Layout& Resolve(const std::string& name);

private:
    struct Entry {
        Layout resolved;
        /// Why the layout cannot be used; empty when it can.
        std::string error;
    };

    const PluginManifest& manifest;
    /// Resolved layouts by the name they were asked for.
    std::map<std::string, Entry> entries;
};
