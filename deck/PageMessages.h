#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DialLayoutCache.h"
#include "PluginManifest.h"

struct PlacedKey;

// The messages the deck sends to its own pages, each {"type": ..., ...}.
// One place builds them, as HostEvents does for the plugin, so that every
// message of a type carries the same members.

namespace page_messages {

/// Everything the page shows of one key: its place, its action as the
/// manifest describes it, what the plugin drew and the settings it keeps.
nlohmann::json KeyView(const PlacedKey& key, const PluginManifest& manifest);
/// A position that holds no key.
nlohmann::json EmptyKeyView(int column, int row);
/// The layout the dial's strip is drawn from: the one the plugin set, else the one the
/// manifest names for its action, else the host's default.
std::string DialLayoutName(const PlacedKey& dial, const PluginManifest& manifest);
/// Everything the page shows of one dial: its action, its settings, the layout its strip is
/// drawn from (resolved to its items through `layouts`), the values the plugin gave them
/// and what each gesture does. "layoutError" says why a layout could not be used.
nlohmann::json DialView(const PlacedKey& dial, const PluginManifest& manifest,
                        DialLayoutCache& layouts);
/// A dial that holds no action.
nlohmann::json EmptyDialView(int column);
/// The actions the plugin offers, for the page's picker.
nlohmann::json Actions(const PluginManifest& manifest);

/// {"type": "key"}: the key at a position changed; "changedBy" only when `changedBy` is given.
nlohmann::json Key(nlohmann::json view, const std::string& changedBy = "");
/// {"type": "dial"}: the dial at a column changed.
nlohmann::json Dial(nlohmann::json view);
/// {"type": "device"}: the deck plays another device: its grid, keys and dials.
nlohmann::json Device(const std::string& device, int columns, int rows, nlohmann::json keys,
                      nlohmann::json dials);
/// {"type": "plugin"}: the plugin program's state changed.
nlohmann::json Plugin(nlohmann::json view);
/// {"type": "vorlane"}: what the deck sees of Vorlane changed.
nlohmann::json Vorlane(nlohmann::json view);
/// {"type": "flash"}: the plugin asked a key to flash "ok" or "alert".
nlohmann::json Flash(const std::string& context, const std::string& kind);
/// {"type": "log"}: one new log line.
nlohmann::json LogLine(nlohmann::json line);

}  // namespace page_messages
