/*
 * Keeps the outcome of each lookup, good or bad, under its name, so asking again costs a map
 * search and no file read while the entry is kept.
 */
#include "DialLayoutCache.h"

#include "DialLayouts.h"

DialLayoutCache::DialLayoutCache(const PluginManifest& pluginManifest) : manifest(pluginManifest) {}

const DialLayoutCache::Layout& DialLayoutCache::Resolve(const std::string& name) {
    auto found = entries.find(name);
    if (found == entries.end()) {
        if (name.size() > kLongestKeptName) {
            throw LayoutError("the layout name is longer than " + std::to_string(kLongestKeptName) +
                              " bytes");
        }
        // This runs only on a miss and before the insertion: a 65th name leaves just itself in the
        // map, and references handed out earlier end here.
        if (entries.size() >= kMaximumKept) entries.clear();
        Entry entry;
        try {
            entry.resolved.layout = dial_layouts::Resolve(manifest, name);
            // Resolve checked that every item has a text "key".
            for (const auto& item : entry.resolved.layout["items"]) {
                entry.resolved.itemKeys.insert(item["key"].get<std::string>());
            }
        } catch (const LayoutError& error) {
            entry.error = error.what();
        }
        found = entries.emplace(name, std::move(entry)).first;
    }
    // New and remembered failures both leave through here, which keeps their text the same.
    if (!found->second.error.empty()) throw LayoutError(found->second.error);
    return found->second.resolved;
}
