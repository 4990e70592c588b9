#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

struct PluginManifest;

// The layouts a dial's part of the touch strip is drawn from: the host's built-in ones
// ("$X1", "$A0", "$A1", "$B1", "$B2", "$C1") and the plugin's own layout files. A layout
// is {"id": ..., "items": [...]} on a 200 × 100 canvas; each item has a "key", a "type"
// ("text", "pixmap", "bar" or "gbar") and a "rect" [x, y, width, height].

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace dial_layouts {

/// The layout a dial shows when neither the manifest nor the plugin names one.
constexpr const char* kDefaultLayout = "$X1";

/// The layout `name` stands for: a built-in one, or a file in the plugin folder (a
/// relative path without "..", ending in ".json"). Throws LayoutError naming what is wrong.
nlohmann::json Resolve(const PluginManifest& manifest, const std::string& name);

/// Merges one setFeedback payload into what a dial's items show: a plain value sets the
/// item's "value", an object sets the properties it names; the rest stays.
void Merge(nlohmann::json& feedback, const nlohmann::json& update);

}  // namespace dial_layouts
