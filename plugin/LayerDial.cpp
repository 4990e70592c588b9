/*
 * Works out what one dial's strip shows and which shot a push would take. SetShots, MarkSelected
 * and Turn change the state, StandsOn derives the current position from it, and Feedback turns
 * both into strip items, of which Changes passes on the ones that differ from the last it gave
 * out. Names, identifiers, preview, live and browsed position share one numbering, so a new layer
 * or a shorter list has to adjust them together.
 */
#include "LayerDial.h"

#include <algorithm>
#include <array>

#include "ClearLayerName.h"
#include "JsonMembers.h"
#include "Layers.h"

namespace {

/// The layers' colours of the key pictures, so a dial and the keys of one layer match.
constexpr std::array<const char*, kLayerCount> kLayerColours = {"#3b82f6", "#ff8a1e", "#e46ad0",
                                                                "#f5d90a", "#22d3ee"};
constexpr const char* kPreviewColour = "#2fdc5f";
constexpr const char* kLiveColour = "#ff3b30";
constexpr const char* kQuietColour = "#9aa0a7";
constexpr const char* kBrowsingColour = "#f5a623";

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" is one
// character.
std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool StartsCharacter(unsigned char byte) {
    return (byte & 0xC0) != 0x80;
}

}  // namespace

// Notes where the last character that fits begins, but cuts there only once one character more
// turns up, so a text that just fits stays whole. "Camera Wide" with 8 characters is cut before
// the "W", loses the space and becomes "Camera…".
std::string ShortenedName(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    std::size_t cut = text.size();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!StartsCharacter(static_cast<unsigned char>(text[at]))) continue;
        // Room for the ellipsis: the name keeps one character less than fits.
        if (count == characters - 1 && cut == text.size()) cut = at;
        if (++count > characters) {
            // The ellipsis follows the last word kept, not a space after it.
            while (cut > 0 && text[cut - 1] == ' ') --cut;
            return text.substr(0, cut) + "…";
        }
    }
    return text;
}

std::uint8_t LayerDial::LayerFromSettings(const nlohmann::json& settings) {
    const std::string text = ReadStringMember(settings, "layer", "1");
    if (text.size() == 1 && IsLayer(text[0] - '0')) return static_cast<std::uint8_t>(text[0] - '0');
    return 1;
}

void LayerDial::SetLayer(std::uint8_t layer) {
    // The same layer arriving again with other settings must not end a browse or empty the shot
    // list.
    if (layer == mLayer) return;
    mLayer = layer;
    mNames.clear();
    mIds.clear();
    mPreview.reset();
    mLive.reset();
    mBrowsed.reset();
}

void LayerDial::SetShots(std::vector<std::string> names, std::optional<std::size_t> preview,
                         std::optional<std::size_t> live, std::vector<int> ids) {
    mNames = std::move(names);
    mIds = std::move(ids);
    mPreview = preview;
    mLive = live;
    // A browse keeps its position, not its shot: position 6 becomes 3 when only four shots are
    // left. The empty check keeps `size() - 1` from wrapping around.
    if (mBrowsed && !mNames.empty()) mBrowsed = std::min(*mBrowsed, mNames.size() - 1);
    if (mNames.empty()) mBrowsed.reset();
}

void LayerDial::MarkSelected(std::size_t position, bool autoLive) {
    // The position is not compared with the list here; StandsOn and Feedback do that before they
    // use it.
    mPreview = position;
    if (autoLive) mLive = position;
}

std::optional<std::size_t> LayerDial::StandsOn() const {
    if (mNames.empty()) return std::nullopt;
    // Needs no range check, since Turn and SetShots keep the browsed position inside the list.
    if (mBrowsed) return mBrowsed;
    if (mPreview && *mPreview < mNames.size()) return mPreview;
    return 0;
}

std::string LayerDial::NameAt(std::size_t position) const {
    return position < mNames.size() ? mNames[position] : std::string();
}

int LayerDial::IdAt(std::size_t position) const {
    return position < mIds.size() ? mIds[position] : 0;
}

bool LayerDial::Turn(int ticks) {
    const std::optional<std::size_t> from = StandsOn();
    if (!from || ticks == 0) return false;
    const long last = static_cast<long>(mNames.size()) - 1;
    // Signed arithmetic lets a backward turn go below 0 before it is clamped. With five shots,
    // four ticks from position 3 stop at 4.
    const long to = std::clamp(static_cast<long>(*from) + ticks, 0L, last);
    // Set even when the dial was already at an end, so the dial counts as browsing although the
    // result is false.
    mBrowsed = static_cast<std::size_t>(to);
    return static_cast<std::size_t>(to) != *from;
}

std::string LayerDial::ShotLine(const std::string& label, std::size_t position) const {
    // `position` must be inside the list; Feedback checks that before each call.
    const std::string& name = mNames[position];
    // The layers' Clear Layer shots are told apart by their layer in the catalogue only; the
    // strip says "Clear", as a key at position 0 does.
    const std::string shown = IsClearLayerName(name) ? "Clear" : name;
    const std::string start = label + std::to_string(position) + " ";
    // "PVW 3 " takes 6 of the 17 characters and leaves 11 for the name. The inner minimum leaves
    // at least one, which ShortenedName needs.
    const std::size_t room = kLineCharacters - std::min(kLineCharacters - 1, CharacterCount(start));
    return start + ShortenedName(shown, room);
}

nlohmann::json LayerDial::Feedback() const {
    const std::size_t layerIndex = LayerSlot(std::clamp<std::uint8_t>(mLayer, 1, kLayerCount));
    // Items start out blank rather than absent, so the early return below also clears live and
    // browse texts left on the strip.
    nlohmann::json items = {
        {"layer",
         {{"value", "Layer " + std::to_string(mLayer)}, {"color", kLayerColours[layerIndex]}}},
        {"state", {{"value", ""}, {"color", kBrowsingColour}}},
        {"live", {{"value", ""}, {"color", kQuietColour}}},
        {"browse", {{"value", ""}, {"color", kBrowsingColour}}},
    };
    const std::optional<std::size_t> standsOn = StandsOn();
    if (!mLinked || !standsOn) {
        items["preview"] = {{"value", mLinked ? "No shots" : "Vorlane not linked"},
                            {"color", kQuietColour}};
        return items;
    }
    const bool hasPreview = mPreview && *mPreview < mNames.size();
    const bool hasLive = mLive && *mLive < mNames.size();
    items["preview"] = hasPreview ? nlohmann::json{{"value", ShotLine("PVW ", *mPreview)},
                                                   {"color", kPreviewColour}}
                                  : nlohmann::json{{"value", "PVW none"}, {"color", kQuietColour}};
    items["live"] =
        hasLive ? nlohmann::json{{"value", ShotLine("LIVE ", *mLive)}, {"color", kLiveColour}}
                : nlohmann::json{{"value", "LIVE none"}, {"color", kQuietColour}};
    if (Browsing()) items["state"]["value"] = "browsing";
    // What a push would put into preview, whenever that is not the preview shot already.
    if (!hasPreview || *standsOn != *mPreview) {
        items["browse"]["value"] = ShotLine("Push: ", *standsOn);
    }
    return items;
}

nlohmann::json LayerDial::Changes() {
    nlohmann::json changes = nlohmann::json::object();
    const nlohmann::json items = Feedback();
    for (auto item = items.begin(); item != items.end(); ++item) {
        const auto sent = mSent.find(item.key());
        // An item is compared whole, so a change of colour alone also counts. It is remembered
        // before the caller sends it, which is why a caller whose send fails has to call
        // ForgetSent.
        if (sent == mSent.end() || *sent != item.value()) {
            changes[item.key()] = item.value();
            mSent[item.key()] = item.value();
        }
    }
    return changes;
}
