#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

/// One layer dial: what it shows on its part of the touch strip and which shot a push
/// takes. It knows its layer's shots as the plugin last saw them (names in Vorlane's
/// order, Clear Layer first, and which one is in preview and which live); the plugin
/// feeds it from each polling cycle and from the presses it makes itself.
///
/// At rest the dial stands on the layer's preview shot (the first shot when none is in
/// preview). A turn browses one shot per tick from where it stands, stopping at both
/// ends; the plugin sends it back to rest after a while without a turn.
///
/// The strip's items are the keys of the layout file "layouts/layerdial.json": "layer",
/// "state" ("browsing" while a turn left the dial off its rest), "preview" and "live" (the
/// layer's preview and live shot, each with its position and name, green and red), and
/// "browse" (the shot a push would take, when that is not the preview shot). Positions
/// are counted as on the keys: 0 is the layer's Clear Layer shot, 1 its first shot.
/// `Changes` gives only the items whose value differs from what was sent last. Not
/// thread-safe: the plugin keeps its dials under the registry and uses them with it held.
class LayerDial {
public:
    /// The layout file the strip is drawn from, relative to the plugin folder.
    static constexpr const char* kLayout = "layouts/layerdial.json";
    /// At most this many characters fit one line of the strip.
    static constexpr std::size_t kLineCharacters = 17;

    explicit LayerDial(std::uint8_t layer) : mLayer(layer) {}

    /// The layer from the dial's settings: "1" to the last layer's digit, anything else is
    /// layer 1.
    static std::uint8_t LayerFromSettings(const nlohmann::json& settings);

    std::uint8_t Layer() const { return mLayer; }
    /// A new layer: the dial rests there.
    void SetLayer(std::uint8_t layer);

    /// What Vorlane has on the dial's layer now; `preview` and `live` are positions, `ids`
    /// the shots' identifiers in the same order (none: unknown).
    void SetShots(std::vector<std::string> names, std::optional<std::size_t> preview,
                  std::optional<std::size_t> live, std::vector<int> ids = {});
    /// Vorlane is linked or not; while it is not, the strip says so.
    void SetLinked(bool linked) { mLinked = linked; }
    bool Linked() const { return mLinked; }
    /// A shot of this layer went into preview (and live with auto-live) by a press.
    void MarkSelected(std::size_t position, bool autoLive);
    /// Go: what is in preview is live now.
    void TookLive() { mLive = mPreview; }

    /// Turns by `ticks` (negative: back); false when the dial did not move.
    bool Turn(int ticks);
    /// Back to the preview shot.
    void Rest() { mBrowsed.reset(); }
    bool Browsing() const { return mBrowsed.has_value(); }
    /// The position the dial stands on; empty when the layer has no shot.
    std::optional<std::size_t> StandsOn() const;
    /// The name and identifier (0: unknown) of the shot at `position` as the strip shows it.
    std::string NameAt(std::size_t position) const;
    int IdAt(std::size_t position) const;

    /// Every item of the strip as it should look now.
    nlohmann::json Feedback() const;
    /// The items of Feedback() that differ from what was last given out, remembered as
    /// given out; empty when nothing changed.
    nlohmann::json Changes();
    /// The host shows the dial afresh: the next Changes() gives every item.
    void ForgetSent() { mSent = nlohmann::json::object(); }

private:
    /// One line of the strip naming the shot at `position`: `label`, the position and as
    /// much of the name as fits.
    std::string ShotLine(const std::string& label, std::size_t position) const;

    std::uint8_t mLayer;
    bool mLinked = false;
    std::vector<std::string> mNames;
    /// The shots' identifiers, in the order of mNames; may be shorter (unknown).
    std::vector<int> mIds;
    std::optional<std::size_t> mPreview;
    std::optional<std::size_t> mLive;
    /// Where a turn left the dial; empty at rest.
    std::optional<std::size_t> mBrowsed;
    /// The items as last given out.
    nlohmann::json mSent = nlohmann::json::object();
};

/// `text` cut to at most `characters` UTF-8 characters, with "…" in place of what was
/// cut; a multi-byte character is kept whole or left out, never split.
std::string ShortenedName(const std::string& text, std::size_t characters);
