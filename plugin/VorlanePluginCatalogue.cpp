// How keys are checked and resolved against the shot catalogue, without calling Vorlane.
#include <string>

#include "ClearLayerName.h"
#include "ShotTitle.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

bool VorlanePlugin::ShotExists(const Shot& shot) const {
    // Without a link no shot can be put on air, whatever the last link's catalogue says.
    if (!Linked()) return false;
    if (shot.FollowsName()) {
        // A layer's Clear Layer shot is there while the layer is; any other name exists
        // when name resolution last found it.
        if (const int cleared = ClearLayerNumber(shot.name)) return ClearLayerListed(cleared);
        return shot.mapped;
    }
    if (shot.index == 0) return ClearLayerListed(shot.layer);
    if (shot.index < 0) return false;
    // A layer that no read has looked at yet cannot tell: the key stays as it was until one
    // has (a key that appears or gets settings makes the link thread read at once).
    return mCatalogue.Lists(shot.layer, static_cast<std::uint8_t>(shot.index))
        .value_or(shot.mapped);
}

bool VorlanePlugin::ClearLayerListed(int layer) const {
    if (!IsLayer(layer)) return false;
    // Every enabled layer lists its Clear Layer shot first; a disabled one lists nothing,
    // so none of its shots can be taken. A layer no read has looked at yet counts as there.
    return mCatalogue.Lists(static_cast<std::uint8_t>(layer), 0).value_or(true);
}

bool VorlanePlugin::IsShotInPreview(std::uint8_t layer, std::uint8_t index) const {
    return Linked() && mCatalogue.IsInPreview(layer, index);
}

bool VorlanePlugin::IsShotLive(std::uint8_t layer, std::uint8_t index) const {
    return Linked() && mCatalogue.IsLive(layer, index);
}

std::string VorlanePlugin::ShotKeyTitle(const Shot& shot) const {
    if (shot.FollowsName() || !Linked() || shot.index < 0) return ShotTitle(shot);
    const std::optional<std::string> listed =
        mCatalogue.NameAt(shot.layer, static_cast<std::uint8_t>(shot.index));
    if (!listed || listed->empty()) return ShotTitle(shot);
    return ShotNameTitle(*listed);
}

void VorlanePlugin::RepaintShotTitles(const RegistryHold&) {
    for (const auto& [context, shot] : mShotActions) {
        mPainter.SetTitle(ShotKeyTitle(*shot), context);
    }
}

bool VorlanePlugin::ResolveShotByName(const std::string& context, Shot& shot) {
    if (shot.name.empty()) {
        shot.mapped = false;
        return true;
    }
    if (IsClearLayerName(shot.name)) {
        shot.layer = static_cast<std::uint8_t>(ClearLayerNumber(shot.name));
        shot.index = 0;
    } else {
        // A shot key's layer follows its name: any layer will do.
        const ShotCatalogue::NameLookup found = mCatalogue.FindByName(shot.name);
        // Without a link no read will ask: the name counts as not listed, as it would in
        // Vorlane's absence.
        if (found.result == ShotCatalogue::NameLookup::Result::NotRead && Linked()) return false;
        if (found.result != ShotCatalogue::NameLookup::Result::Found) {
            shot.mapped = false;
            return true;
        }
        shot.mapped = true;
        shot.layer = found.entry.layer;
        shot.index = static_cast<std::int8_t>(found.entry.index);
    }
    // Written back so that the stored settings follow the shot by name.
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = "name";
    settings["layer"] = std::to_string(static_cast<unsigned>(shot.layer));
    settings["index"] =
        std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(shot.index)));
    settings["name"] = shot.name;
    mPainter.SetSettings(settings, context);
    return true;
}

void VorlanePlugin::ResolveMultiShotByName(const std::string& context,
                                           const MultiShotLayers& shots) {
    nlohmann::json settings = nlohmann::json::object();
    settings["mode"] = "name";
    for (const SharedShot& record : shots) {
        Shot& shot = *record;
        if (shot.name.empty()) {
            shot.index = -1;
            shot.mapped = false;
        } else if (ClearLayerNumber(shot.name) == shot.layer) {
            // Only the slot's own layer's Clear Layer shot clears it; any other name,
            // another layer's Clear Layer among them, is looked up like every name.
            shot.index = 0;
            shot.mapped = ClearLayerListed(shot.layer);
        } else {
            // Each record stands for its own layer, and the press switches to that layer:
            // a name found only on another layer would put the wrong shot on air.
            const ShotCatalogue::NameLookup found =
                mCatalogue.FindByNameOnLayer(shot.name, shot.layer);
            // A slot that no read has asked about yet keeps what it had until one has.
            if (found.result != ShotCatalogue::NameLookup::Result::NotRead || !Linked()) {
                shot.index = found.result == ShotCatalogue::NameLookup::Result::Found
                                 ? static_cast<std::int8_t>(found.entry.index)
                                 : std::int8_t{-1};
                shot.mapped = shot.index != -1;
            }
        }
        const std::string layerDigit = std::to_string(static_cast<unsigned>(shot.layer));
        settings["index" + layerDigit] = std::to_string(static_cast<int>(shot.index));
        settings["name" + layerDigit] = shot.name;
    }
    mPainter.SetSettings(settings, context);
}
