/*
 * Holds the placed keys and dials in two fixed arrays, loaded from a profile and written back by
 * Save. Changing the device alters which slots are shown and leaves their contents alone. Nothing
 * is sent from here: methods append messages to the caller's outbox, with views built by
 * page_messages. StoreSettings runs a whole change, from comparison through saving to the page
 * message; code that edits a slot through KeyAt or DialAt has to call Save and Changed or Cleared
 * itself.
 */
#include "KeyPad.h"

#include "PageMessages.h"

KeyPad::KeyPad(Profile profile, std::string path, const PluginManifest& pluginManifest,
               DeckLog& deckLog)
    : profilePath(std::move(path)),
      manifest(pluginManifest),
      log(deckLog),
      layouts(pluginManifest),
      device(Profile::kKeypadDevice) {
    // The profile was checked when it was read: its device is one of the models.
    SetDevice(profile.device);
    for (auto& key : profile.keys) {
        PlacedKey placed;
        placed.profile = std::move(key);
        // When two keys name the same position, the later one in the profile replaces the earlier.
        KeyAt(placed.profile.column, placed.profile.row) = std::move(placed);
    }
    for (auto& dial : profile.dials) {
        PlacedKey placed;
        placed.profile = std::move(dial);
        // A dial is addressed by column alone, so the row the profile gave is dropped and the next
        // Save writes 0.
        placed.profile.row = 0;
        DialAt(placed.profile.column) = std::move(placed);
    }
}

bool KeyPad::SetDevice(const std::string& newDevice) {
    const DeviceModel* found = FindDeviceModel(newDevice);
    if (found == nullptr) return false;
    device = newDevice;
    model = found;
    return true;
}

std::optional<PlacedKey>& KeyPad::DialAt(int column) {
    return dials[static_cast<std::size_t>(column)];
}

std::optional<PlacedKey>& KeyPad::KeyAt(int column, int row) {
    // The stride is the largest grid's width, not Columns(): column 0 of row 1 is at index
    // Profile::kColumns on every model, so a key keeps its slot when the device changes.
    return positions[static_cast<std::size_t>(row * Profile::kColumns + column)];
}

// Searches off-screen slots too, so a context still resolves after a change to a smaller device.
// The pointer leads into the slot itself and must not be used once that slot is emptied.
PlacedKey* KeyPad::Find(const std::string& context) {
    for (auto& position : positions) {
        if (position && position->profile.context == context) {
            return &*position;
        }
    }
    for (auto& dial : dials) {
        if (dial && dial->profile.context == context) {
            return &*dial;
        }
    }
    return nullptr;
}

const PlacedKey* KeyPad::Find(const std::string& context) const {
    return const_cast<KeyPad*>(this)->Find(context);
}

std::vector<const PlacedKey*> KeyPad::PlacedKeys() const {
    std::vector<const PlacedKey*> keys;
    for (const auto& position : positions) {
        if (position && OnScreen(position->profile.column, position->profile.row)) {
            keys.push_back(&*position);
        }
    }
    for (const auto& dial : dials) {
        if (dial && dial->profile.column < DialCount()) {
            keys.push_back(&*dial);
        }
    }
    return keys;
}

nlohmann::json KeyPad::Views() const {
    nlohmann::json views = nlohmann::json::array();
    for (int row = 0; row < Rows(); ++row) {
        for (int column = 0; column < Columns(); ++column) {
            const auto& key = positions[static_cast<std::size_t>(row * Profile::kColumns + column)];
            views.push_back(key ? page_messages::KeyView(*key, manifest)
                                : page_messages::EmptyKeyView(column, row));
        }
    }
    return views;
}

nlohmann::json KeyPad::DialViews() const {
    nlohmann::json views = nlohmann::json::array();
    for (int column = 0; column < DialCount(); ++column) {
        const auto& dial = dials[static_cast<std::size_t>(column)];
        views.push_back(dial ? page_messages::DialView(*dial, manifest, layouts)
                             : page_messages::EmptyDialView(column));
    }
    return views;
}

void KeyPad::Save(Outbox& outbox) {
    // Built from every filled slot, on screen or not, so saving on a smaller model drops no keys.
    // Only the profile part is written; what the plugin showed, such as image and state, is not.
    Profile profile;
    profile.device = device;
    for (const auto& position : positions) {
        if (position) profile.keys.push_back(position->profile);
    }
    for (const auto& dial : dials) {
        if (dial) profile.dials.push_back(dial->profile);
    }
    try {
        SaveProfile(profilePath, profile);
    } catch (const ProfileError& error) {
        log.Add(outbox, "deck", std::string("ERROR: the keys could not be saved: ") + error.what());
    }
}

// Dials go to DialChanged, whose message has no place for changedBy, so the name is dropped for
// them.
void KeyPad::Changed(Outbox& outbox, const PlacedKey& key, const std::string& changedBy) const {
    if (key.profile.controller == "Encoder") {
        DialChanged(outbox, key);
        return;
    }
    outbox.push_back({Outgoing::To::Pages, "",
                      page_messages::Key(page_messages::KeyView(key, manifest), changedBy)});
}

void KeyPad::DialChanged(Outbox& outbox, const PlacedKey& key) const {
    outbox.push_back({Outgoing::To::Pages, "",
                      page_messages::Dial(page_messages::DialView(key, manifest, layouts))});
}

void KeyPad::DialCleared(Outbox& outbox, int column) const {
    outbox.push_back(
        {Outgoing::To::Pages, "", page_messages::Dial(page_messages::EmptyDialView(column))});
}

void KeyPad::Cleared(Outbox& outbox, int column, int row) const {
    outbox.push_back(
        {Outgoing::To::Pages, "", page_messages::Key(page_messages::EmptyKeyView(column, row))});
}

bool KeyPad::StoreSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& settings,
                           const std::string& changedBy) {
    // Equal settings cause no file write and no page message. After a real change the result is
    // true even when the file could not be written, since Save logs a ProfileError instead of
    // passing it on.
    if (settings == key.profile.settings) {
        return false;
    }
    key.profile.settings = settings;
    Save(outbox);
    Changed(outbox, key, changedBy);
    return true;
}
