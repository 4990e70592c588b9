#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

enum class Toggle;

/// Standard Base64 ("A-Za-z0-9+/", "=" padding, no line breaks) of the given bytes.
std::string Base64Encode(std::string_view bytes);

/// The 46 key pictures, read once at construction and kept as bare Base64 text.
/// Never changes afterwards, so every thread selects from it without a lock.
class ButtonImageSet {
public:
    static constexpr std::size_t kSlotCount = 46;

    /// Reads "Images/..." relative to the current directory (the plugin folder).
    ButtonImageSet();
    /// Reads the same relative paths below `folder`; the test seam for the loader.
    explicit ButtonImageSet(const std::string& folder);

    /// The picture of a layer's shot key whose shot Vorlane does not list (1..kLayerCount).
    std::string UnmappedImage(int layer) const;
    /// The on or off picture of a broadcast, record or autolive key.
    std::string ToggleImage(Toggle toggle, bool on) const;
    /// The go key's lit picture while something waits in preview to be taken, else its
    /// plain one. (Without a link the plugin sends the empty image: the action's own
    /// picture says that the state is unknown.)
    std::string GoImage(bool ready) const;
    /// A multishot key's tally: red when all its shots are live, else green when all are
    /// in preview, else its plain picture.
    std::string MultiShotImage(bool allLive, bool allInPreview) const;
    /// Clear Layer picture of a layer (1..kLayerCount); live wins over preview.
    std::string ClearLayerImage(int layer, bool live, bool preview) const;
    /// Ordinary shot picture of a layer (1..kLayerCount); live wins over preview.
    std::string LayerImage(int layer, bool live, bool preview) const;

    /// The Base64 text of one slot (empty when its file could not be read).
    const std::string& Slot(std::size_t slot) const { return mSlots.at(slot); }
    /// The relative path of one slot's file, e.g. "Images/layer3Live@2x.png".
    static const char* SlotFile(std::size_t slot);

private:
    std::string SlotCopy(int slot) const;

    /// One Base64 text per picture, in slot order.
    std::array<std::string, kSlotCount> mSlots;
};
