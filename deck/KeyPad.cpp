#include "KeyPad.h"

#include "PageMessages.h"

KeyPad::KeyPad(Profile profile, std::string path, const PluginManifest& pluginManifest,
               DeckLog& deckLog)
    : profilePath(std::move(path)), manifest(pluginManifest), log(deckLog) {
    for (auto& key : profile.keys) {
        PlacedKey placed;
        placed.profile = std::move(key);
        KeyAt(placed.profile.column, placed.profile.row) = std::move(placed);
    }
}

std::optional<PlacedKey>& KeyPad::KeyAt(int column, int row) {
    return positions[static_cast<std::size_t>(row * Profile::kColumns + column)];
}

PlacedKey* KeyPad::Find(const std::string& context) {
    for (auto& position : positions) {
        if (position && position->profile.context == context) {
            return &*position;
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
        if (position) {
            keys.push_back(&*position);
        }
    }
    return keys;
}

nlohmann::json KeyPad::Views() const {
    nlohmann::json views = nlohmann::json::array();
    for (int row = 0; row < Profile::kRows; ++row) {
        for (int column = 0; column < Profile::kColumns; ++column) {
            const auto& key = positions[static_cast<std::size_t>(row * Profile::kColumns + column)];
            views.push_back(key ? page_messages::KeyView(*key, manifest)
                                : page_messages::EmptyKeyView(column, row));
        }
    }
    return views;
}

void KeyPad::Save(Outbox& outbox) {
    Profile profile;
    for (const PlacedKey* key : PlacedKeys()) {
        profile.keys.push_back(key->profile);
    }
    try {
        SaveProfile(profilePath, profile);
    } catch (const ProfileError& error) {
        log.Add(outbox, "deck", std::string("ERROR: the keys could not be saved: ") + error.what());
    }
}

void KeyPad::Changed(Outbox& outbox, const PlacedKey& key, const std::string& changedBy) const {
    outbox.push_back({Outgoing::To::Pages, "",
                      page_messages::Key(page_messages::KeyView(key, manifest), changedBy)});
}

void KeyPad::Cleared(Outbox& outbox, int column, int row) const {
    outbox.push_back(
        {Outgoing::To::Pages, "", page_messages::Key(page_messages::EmptyKeyView(column, row))});
}

bool KeyPad::StoreSettings(Outbox& outbox, PlacedKey& key, const nlohmann::json& settings,
                           const std::string& changedBy) {
    if (settings == key.profile.settings) {
        return false;
    }
    key.profile.settings = settings;
    Save(outbox);
    Changed(outbox, key, changedBy);
    return true;
}
