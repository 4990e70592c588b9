/*
 * Works out, from Vorlane's state and a key's settings, the picture, title and strip items an
 * action should show, and words the first mismatch with what is shown. Of picks one builder by
 * action, and each builder fills only the parts of a Face that are to be judged. Difference then
 * passes over whatever was left unset. Nothing is kept between calls, so the same arguments give
 * the same face. A null state stands for an unlinked Vorlane and has to be tested before any layer
 * is read.
 */
#include "Intended.h"

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "LayerDial.h"
#include "SettingsFormat.h"
#include "Shot.h"
#include "ShotTitle.h"

namespace intended {
namespace {

// Settings hold numbers as text, so a JSON number counts as missing here, just like an absent key
// or text that does not parse: each gives `otherwise`.
int Number(const nlohmann::json& settings, const std::string& key, int otherwise) {
    if (!settings.is_object() || !settings.contains(key) || !settings[key].is_string()) {
        return otherwise;
    }
    return ParseSettingNumber(settings[key].get<std::string>()).value_or(otherwise);
}

// Absent and non-string members both read as "", so callers cannot tell a missing name from an
// empty one.
std::string Text(const nlohmann::json& settings, const std::string& key) {
    if (!settings.is_object() || !settings.contains(key) || !settings[key].is_string()) return "";
    return settings[key].get<std::string>();
}

/// The shot at a 0-based position of a layer, when Vorlane lists one there: a disabled
/// layer lists none.
const VorlaneState::Shot* Listed(const VorlaneState& state, int layer, int index) {
    // The sign of the index is tested before the cast below, which would turn a negative one into
    // a huge position.
    if (layer < 1 || layer > 5 || index < 0) return nullptr;
    const VorlaneState::Layer& shots = state.Of(layer);
    if (!shots.enabled || static_cast<std::size_t>(index) >= shots.shots.size()) return nullptr;
    return &shots.shots[static_cast<std::size_t>(index)];
}

/// Where Vorlane lists `name` first: the lowest layer that does, its lowest position.
std::optional<std::pair<int, int>> Find(const VorlaneState& state, const std::string& name,
                                        int onlyLayer = 0) {
    // An unnamed shot in a layer must not be found by a key that has no name set.
    if (name.empty()) return std::nullopt;
    for (int layer = 1; layer <= 5; ++layer) {
        // An onlyLayer of 0 searches all five layers; a multishot slot passes its own layer
        // instead.
        if (onlyLayer != 0 && layer != onlyLayer) continue;
        const VorlaneState::Layer& shots = state.Of(layer);
        if (!shots.enabled) continue;
        // Position 0 is the Clear Layer shot, which no name of another shot finds.
        for (std::size_t index = 1; index < shots.shots.size(); ++index) {
            if (shots.shots[index].name == name) {
                return std::make_pair(layer, static_cast<int>(index));
            }
        }
    }
    return std::nullopt;
}

// Live is tested before preview, so a shot that is both shows as live. Layer 2, position 0, with
// its id live gives "clearLayer2Live"; layer 3, position 4, with its id in preview gives
// "layer3Preview".
std::string ShotPicture(int layer, int index, const VorlaneState::Layer& shots, int shotId) {
    const std::string kind = index == 0 ? "clearLayer" : "layer";
    std::string picture = kind + std::to_string(layer);
    if (shots.live == shotId) return picture + "Live";
    if (shots.preview == shotId) return picture + "Preview";
    return picture;
}

// A layer out of range falls back to the action's own picture, since there is no numbered one for
// it.
std::string Unlisted(int layer) {
    if (layer < 1 || layer > 5) return "";
    return "unmappedLayer" + std::to_string(layer);
}

/// The record a key's title is made from when no name of Vorlane's is at hand.
Shot Record(const std::string& mode, const std::string& name, int layer, int index) {
    Shot shot;
    shot.mode = mode;
    shot.name = name;
    shot.layer = StoredLayer(layer);
    shot.index = StoredIndex(index);
    return shot;
}

// Three ways lead to the face: a position, the name of a Clear Layer, or the name of another shot.
// Only the last one uses the stored settings, to choose which unmapped picture to show when the
// name is not found.
Face ShotKey(const nlohmann::json& settings, const nlohmann::json& stored,
             const VorlaneState* state) {
    Face face;
    const std::string mode = Text(settings, "mode");
    const std::string name = Text(settings, "name");
    const int layer = StoredLayer(Number(settings, "layer", 1));
    const int index = StoredIndex(Number(settings, "index", 0));
    if (!IsNameMode(mode)) {
        const VorlaneState::Shot* shot = state != nullptr ? Listed(*state, layer, index) : nullptr;
        if (shot == nullptr) {
            face.image = Unlisted(layer);
            face.title = ShotTitle(Record(mode, name, layer, index));
            return face;
        }
        face.image = ShotPicture(layer, index, state->Of(layer), shot->id);
        // A key that follows a position shows the name Vorlane lists there.
        const std::string listedName =
            index == 0 ? "Clear Layer " + std::to_string(layer) : shot->name;
        // A listed shot may have an empty name; the title is then made from the settings, as for a
        // shot that is not listed.
        face.title = listedName.empty() ? ShotTitle(Record(mode, name, layer, index))
                                        : ShotNameTitle(listedName);
        return face;
    }
    face.title = ShotNameTitle(name);
    // Where the key looked for its shot last: the layer of the settings the host keeps,
    // which the plugin writes back whenever it finds the shot.
    const int lastLayer = StoredLayer(Number(stored, "layer", layer));
    // A nonzero number means the name is that of a Clear Layer. It must be handled before Find,
    // which skips position 0 and so would not see that shot.
    if (const int cleared = ClearLayerNumber(name)) {
        const VorlaneState::Shot* shot = state != nullptr ? Listed(*state, cleared, 0) : nullptr;
        face.image = shot == nullptr ? Unlisted(cleared)
                                     : ShotPicture(cleared, 0, state->Of(cleared), shot->id);
        return face;
    }
    const std::optional<std::pair<int, int>> found =
        state != nullptr ? Find(*state, name) : std::nullopt;
    // Without a state, or with a name no enabled layer lists, the title stays the stored name and
    // only the picture changes.
    if (!found) {
        face.image = Unlisted(lastLayer);
        return face;
    }
    const auto [foundLayer, foundIndex] = *found;
    const VorlaneState::Layer& shots = state->Of(foundLayer);
    const int shotId = shots.shots[static_cast<std::size_t>(foundIndex)].id;
    // Find returns positions from 1 up, so the "clearLayer" pictures cannot apply here.
    face.image = "layer" + std::to_string(foundLayer);
    if (shots.live == shotId) {
        *face.image += "Live";
    } else if (shots.preview == shotId) {
        *face.image += "Preview";
    }
    return face;
}

// Sets no title, so a multishot key's title is not judged.
Face MultiShotKey(const nlohmann::json& settings, const VorlaneState* state) {
    Face face;
    if (state == nullptr) {
        face.image = "";
        return face;
    }
    // Starting both flags at true lets one shot that differs turn them off for good. With no shot
    // counted they stay true, which is why `any` is tested with them below.
    const bool byName = IsNameMode(Text(settings, "mode"));
    bool any = false;
    bool allLive = true;
    bool allInPreview = true;
    for (int layer = 1; layer <= 5; ++layer) {
        const std::string digit = std::to_string(layer);
        // An index that is not set starts as -1, and Listed turns a negative index away, so that
        // layer drops out of the verdict.
        int index = StoredIndex(Number(settings, "index" + digit, -1));
        if (byName) {
            const std::string name = Text(settings, "name" + digit);
            if (name.empty()) continue;
            // Only the slot's own Clear Layer means position 0. "Clear Layer 2" in the slot of
            // layer 3 is searched there like any other name.
            if (ClearLayerNumber(name) == layer) {
                index = 0;
            } else {
                const std::optional<std::pair<int, int>> found = Find(*state, name, layer);
                if (!found) continue;
                index = found->second;
            }
        }
        // Layers the key leaves alone, and shots Vorlane does not list, are no part of
        // what a press puts up.
        const VorlaneState::Shot* shot = Listed(*state, layer, index);
        if (shot == nullptr) continue;
        any = true;
        allLive = allLive && state->Of(layer).live == shot->id;
        allInPreview = allInPreview && state->Of(layer).preview == shot->id;
    }
    // Live wins when the shots are both live and in preview. If layer 1 is live and layer 2 is
    // only in preview, neither flag holds and the plain picture stays.
    if (any && allLive) {
        face.image = "multishotImageLive";
    } else if (any && allInPreview) {
        face.image = "multishotImagePreview";
    } else {
        face.image = "multishotImage";
    }
    return face;
}

Face GoKey(const VorlaneState* state) {
    Face face;
    if (state == nullptr) {
        face.image = "";
        return face;
    }
    bool ready = false;
    for (const VorlaneState::Layer& layer : state->layers) {
        // One enabled layer with something new to put up is enough. Preview 9 over live 7 is
        // ready; preview 7 over live 7 is not, nor is preview 0.
        ready = ready || (layer.enabled && layer.preview != 0 && layer.preview != layer.live);
    }
    face.image = ready ? "goImageReady" : "goImage";
    return face;
}

Face ToggleKey(const std::string& action, const VorlaneState* state, bool titleFree) {
    Face face;
    // Set before the state is looked at, so a leftover hold title is also caught while Vorlane is
    // not linked. Otherwise the title stays unset and is not judged.
    if (titleFree) face.title = "";
    if (state == nullptr) {
        face.image = "";
        return face;
    }
    if (action == action_ids::kBroadcast) {
        face.image = state->broadcasting ? "broadcastImage" : "broadcastImageOFF";
    } else if (action == action_ids::kRecord) {
        face.image = state->recording ? "recordImage" : "recordImageOFF";
    } else {
        // Auto live is the remaining case: Of sends only the three toggle actions here.
        face.image = state->autoLive ? "autoLiveImage" : "autoLiveImageOFF";
    }
    return face;
}

// Feeds a fresh LayerDial the state and reads back its strip, so no turn of the real dial is known
// to it. That is why the items a turn can alter are compared only at rest.
Face Dial(const nlohmann::json& settings, const VorlaneState* state, bool atRest) {
    Face face;
    const std::uint8_t layer = LayerDial::LayerFromSettings(settings);
    LayerDial dial(layer);
    dial.SetLinked(state != nullptr);
    if (state != nullptr) {
        const VorlaneState::Layer& shots = state->Of(layer);
        std::vector<std::string> names;
        std::vector<int> ids;
        std::optional<std::size_t> preview;
        std::optional<std::size_t> live;
        // A disabled layer hands over empty lists rather than skipping SetShots.
        if (shots.enabled) {
            for (std::size_t index = 0; index < shots.shots.size(); ++index) {
                const VorlaneState::Shot& shot = shots.shots[index];
                // The first position wins if an id is listed twice.
                if (shot.id == shots.preview && !preview) preview = index;
                if (shot.id == shots.live && !live) live = index;
                names.push_back(index == 0 ? "Clear Layer " + std::to_string(layer) : shot.name);
                ids.push_back(shot.id);
            }
        }
        dial.SetShots(std::move(names), preview, live, std::move(ids));
    }
    const nlohmann::json items = dial.Feedback();
    // A const JSON object is not extended by a lookup, so Feedback has to supply each item named
    // here and below.
    for (const char* item : {"layer", "preview", "live"}) face.items[item] = items[item];
    if (atRest) {
        for (const char* item : {"state", "browse"}) face.items[item] = items[item];
    }
    return face;
}

}  // namespace

Face Of(const std::string& action, const nlohmann::json& settings, const nlohmann::json& stored,
        const VorlaneState* state, bool dialAtRest, bool toggleTitleFree) {
    if (action == action_ids::kShot) return ShotKey(settings, stored, state);
    if (action == action_ids::kMultiShot) return MultiShotKey(settings, state);
    if (action == action_ids::kGo) return GoKey(state);
    if (action == action_ids::kBroadcast || action == action_ids::kRecord ||
        action == action_ids::kAutoLive) {
        return ToggleKey(action, state, toggleTitleFree);
    }
    if (action == action_ids::kLayerDial) return Dial(settings, state, dialAtRest);
    // An unknown action gets an empty face, in which Difference finds nothing to report.
    return {};
}

// Compares picture, then title, then strip items, and stops at the first mismatch. Something never
// sent counts as "", so an expected "" matches both a missing and an empty value.
std::string Difference(const Face& face, const std::optional<std::string>& image,
                       const std::optional<std::string>& title, const nlohmann::json& items) {
    if (face.image && image.value_or("") != *face.image) {
        return "picture \"" + image.value_or("") + "\" where it should be \"" + *face.image + "\"";
    }
    if (face.title && title.value_or("") != *face.title) {
        // Dumping the titles as JSON keeps their line breaks visible as escapes, so the report
        // stays on one line.
        return "title " + nlohmann::json(title.value_or("")).dump() + " where it should be " +
               nlohmann::json(*face.title).dump();
    }
    for (auto item = face.items.begin(); item != face.items.end(); ++item) {
        // The search runs over the expected items; one that was never sent is a difference too,
        // and is told apart from a wrong value in the text.
        const auto shown = items.find(item.key());
        if (shown == items.end() || *shown != item.value()) {
            return "strip item \"" + item.key() + "\" " +
                   (shown == items.end() ? std::string("never sent") : shown->dump()) +
                   " where it should be " + item.value().dump();
        }
    }
    return "";
}

}  // namespace intended
