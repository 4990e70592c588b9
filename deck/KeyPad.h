#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "DeckLog.h"
#include "Outbox.h"
#include "PluginManifest.h"
#include "Profile.h"

/// A placed key and what the plugin last showed on it.
struct PlacedKey {
    ProfileKey profile;
    std::string title;
    /// Data URL from setImage; empty shows the action's own image.
    std::string image;
    int state = 0;
};

/// The deck's fifteen key positions and the key placed at each. Every change
/// is kept: the keys are saved to the profile, and the deck pages are told
/// what a key shows now. Who may change a key, and what the plugin hears of
/// it, is for the callers to decide.
class KeyPad {
public:
    KeyPad(Profile profile, std::string profilePath, const PluginManifest& manifest, DeckLog& log);

    /// The key at a position, empty when none is placed there. Positions are
    /// checked by the callers: 0 <= column < Profile::kColumns, 0 <= row < Profile::kRows.
    std::optional<PlacedKey>& KeyAt(int column, int row);
    PlacedKey* Find(const std::string& context);
    const PlacedKey* Find(const std::string& context) const;
    /// Every placed key, row by row.
    std::vector<const PlacedKey*> PlacedKeys() const;
    /// What the deck page shows at every position, row by row.
    nlohmann::json Views() const;
    const std::string& ProfilePath() const { return profilePath; }

    /// Writes every key to the profile; a failure is logged and the keys stay as they are.
    void Save(Outbox& outbox);
    /// Tells the deck pages what `key` shows now. `changedBy` names who
    /// changed it when a page may want to know ("settingsPage": the operator,
    /// through the key's settings page).
    void Changed(Outbox& outbox, const PlacedKey& key, const std::string& changedBy = "") const;
    /// Tells the deck pages that the position holds no key any more.
    void Cleared(Outbox& outbox, int column, int row) const;
    /// Stores new settings, saves and tells the deck pages; false when nothing changed.
    bool StoreSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& settings,
                       const std::string& changedBy = "");

private:
    std::string profilePath;
    const PluginManifest& manifest;
    DeckLog& log;
    /// The keys at the fifteen positions, row by row.
    std::array<std::optional<PlacedKey>, Profile::kColumns * Profile::kRows> positions;
};
