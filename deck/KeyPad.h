#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "DeckLog.h"
#include "DeviceModel.h"
#include "DialLayoutCache.h"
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
    // Dials only: the touch strip's layout ("$B1" or a file in the plugin folder; empty:
    // the one the manifest names), the values the plugin gave its items, and what each
    // gesture does as the plugin last said (empty: as the manifest says).
    std::string layout;
    nlohmann::json feedback = nlohmann::json::object();
    nlohmann::json triggerDescription = nlohmann::json::object();
    /// What the log said of setFeedback values the dial's layout cannot show, so that it
    /// says each thing once for a layout: the layout it was said for, the item names
    /// already named, and whether the names stopped being named or the layout's own
    /// error was said.
    struct FeedbackNotes {
        std::string layout;
        std::vector<std::string> unknownItemsNamed;
        bool unknownItemsSilenced = false;
        bool layoutErrorSaid = false;
    };
    FeedbackNotes feedbackNotes;
};

/// The deck's key positions and the key placed at each, and its dials. Keys and dials the
/// current device does not have are kept but not on screen. Every change
/// is kept: the keys are saved to the profile, and the deck pages are told
/// what a key shows now. Who may change a key, and what the plugin hears of
/// it, is for the callers to decide.
class KeyPad {
public:
    KeyPad(Profile profile, std::string profilePath, const PluginManifest& manifest, DeckLog& log);

    /// The key at a position, empty when none is placed there. Positions are
    /// checked by the callers: 0 <= column < Profile::kColumns, 0 <= row < Profile::kRows.
    std::optional<PlacedKey>& KeyAt(int column, int row);
    /// The dial at a column, 0 <= column < Profile::kDials (the current device may have fewer).
    std::optional<PlacedKey>& DialAt(int column);
    /// The device the deck plays, and the key grid and dials it has.
    const DeviceModel& Model() const { return *model; }
    const std::string& Device() const { return device; }
    /// Plays the model with this id; false (and nothing changes) when there is none.
    bool SetDevice(const std::string& newDevice);
    bool HasDials() const { return model->dials > 0; }
    int DialCount() const { return model->dials; }
    int Columns() const { return model->columns; }
    int Rows() const { return model->rows; }
    bool OnScreen(int column, int row) const { return column < Columns() && row < Rows(); }
    PlacedKey* Find(const std::string& context);
    const PlacedKey* Find(const std::string& context) const;
    /// Every key on screen, row by row, then the dials on screen.
    std::vector<const PlacedKey*> PlacedKeys() const;
    /// What the deck page shows at every position of the current grid, row by row.
    nlohmann::json Views() const;
    /// What the deck page shows of every dial; an empty list without dials.
    nlohmann::json DialViews() const;
    const std::string& ProfilePath() const { return profilePath; }
    const PluginManifest& Manifest() const { return manifest; }
    /// The dial layouts, each read once; views of dials resolve theirs here.
    DialLayoutCache& Layouts() const { return layouts; }

    /// Writes every key to the profile; a failure is logged and the keys stay as they are.
    void Save(Outbox& outbox);
    /// Tells the deck pages what `key` shows now. `changedBy` names who
    /// changed it when a page may want to know ("settingsPage": the operator,
    /// through the key's settings page).
    void Changed(Outbox& outbox, const PlacedKey& key, const std::string& changedBy = "") const;
    /// Tells the deck pages what the dial `key` shows now.
    void DialChanged(Outbox& outbox, const PlacedKey& key) const;
    /// Tells the deck pages that the dial at `column` holds no action any more.
    void DialCleared(Outbox& outbox, int column) const;
    /// Tells the deck pages that the position holds no key any more.
    void Cleared(Outbox& outbox, int column, int row) const;
    /// Stores new settings, saves and tells the deck pages; false when nothing changed.
    bool StoreSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& settings,
                       const std::string& changedBy = "");

private:
    std::string profilePath;
    const PluginManifest& manifest;
    DeckLog& log;
    /// Every layout a dial view needed so far; filled while views are built.
    mutable DialLayoutCache layouts;
    std::string device;
    const DeviceModel* model = &DefaultDeviceModel();
    /// The keys at every position of the largest grid, row by row.
    std::array<std::optional<PlacedKey>, Profile::kColumns * Profile::kRows> positions;
    /// The dials by column.
    std::array<std::optional<PlacedKey>, Profile::kDials> dials;
};
