#include "ButtonImageSet.h"

#include <filesystem>
#include <iterator>

#include "Layers.h"
#include "Toggle.h"
#include "WholeFile.h"

namespace {

// Slot order is fixed: five unmapped pictures, then per layer the Clear Layer triple,
// then per layer the ordinary triple (plain, preview, live), then the toggles, then the
// tally pictures of go and multishot keys, then their plain pictures.
constexpr std::array<const char*, ButtonImageSet::kSlotCount> kSlotFiles = {
    "Images/unmappedLayer1@2x.png",
    "Images/unmappedLayer2@2x.png",
    "Images/unmappedLayer3@2x.png",
    "Images/unmappedLayer4@2x.png",
    "Images/unmappedLayer5@2x.png",
    "Images/clearLayer1@2x.png",
    "Images/clearLayer1Preview@2x.png",
    "Images/clearLayer1Live@2x.png",
    "Images/clearLayer2@2x.png",
    "Images/clearLayer2Preview@2x.png",
    "Images/clearLayer2Live@2x.png",
    "Images/clearLayer3@2x.png",
    "Images/clearLayer3Preview@2x.png",
    "Images/clearLayer3Live@2x.png",
    "Images/clearLayer4@2x.png",
    "Images/clearLayer4Preview@2x.png",
    "Images/clearLayer4Live@2x.png",
    "Images/clearLayer5@2x.png",
    "Images/clearLayer5Preview@2x.png",
    "Images/clearLayer5Live@2x.png",
    "Images/layer1@2x.png",
    "Images/layer1Preview@2x.png",
    "Images/layer1Live@2x.png",
    "Images/layer2@2x.png",
    "Images/layer2Preview@2x.png",
    "Images/layer2Live@2x.png",
    "Images/layer3@2x.png",
    "Images/layer3Preview@2x.png",
    "Images/layer3Live@2x.png",
    "Images/layer4@2x.png",
    "Images/layer4Preview@2x.png",
    "Images/layer4Live@2x.png",
    "Images/layer5@2x.png",
    "Images/layer5Preview@2x.png",
    "Images/layer5Live@2x.png",
    "Images/broadcastImage@2x.png",
    "Images/broadcastImageOFF@2x.png",
    "Images/recordImage@2x.png",
    "Images/recordImageOFF@2x.png",
    "Images/autoLiveImage@2x.png",
    "Images/autoLiveImageOFF@2x.png",
    "Images/goImageReady@2x.png",
    "Images/multishotImagePreview@2x.png",
    "Images/multishotImageLive@2x.png",
    "Images/goImage@2x.png",
    "Images/multishotImage@2x.png",
};

constexpr int kBroadcastOn = 35;
constexpr int kBroadcastOff = 36;
constexpr int kRecordOn = 37;
constexpr int kRecordOff = 38;
constexpr int kAutoLiveOn = 39;
constexpr int kAutoLiveOff = 40;
constexpr int kGoReady = 41;
constexpr int kMultiShotPreview = 42;
constexpr int kMultiShotLive = 43;
constexpr int kGoPlain = 44;
constexpr int kMultiShotPlain = 45;

/// The whole picture file as bytes; empty when it is not a regular file or cannot be read. A
/// directory, a FIFO or a device at a picture's path must neither block the start nor
/// end it: such a picture is simply missing. The path is looked at before it is opened,
/// so a device is never opened, and the descriptor once open, so a FIFO put there
/// meanwhile is not waited on.
std::string ReadPicture(const std::string& path) noexcept {
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) return {};
        files::OpenOptions options;
        options.nonBlocking = true;
        options.regularOnly = true;
        return files::ReadWholeFile(path, options).bytes;
    } catch (...) {
        // Out of memory for a huge file: the picture stays empty.
        return {};
    }
}

/// Slot of a layer's triple: plain at `first`, preview next, live last.
int TripleSlot(int first, bool live, bool preview) {
    if (live) return first + 2;
    if (preview) return first + 1;
    return first;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 16 |
                                       static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                       static_cast<unsigned char>(bytes[at + 2]));
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += kAlphabet[group >> 6 & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
                              << 16;
        if (left == 2)
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left == 2 ? kAlphabet[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

ButtonImageSet::ButtonImageSet() : ButtonImageSet(std::string()) {}

ButtonImageSet::ButtonImageSet(const std::string& folder) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        mSlots[slot] = Base64Encode(ReadPicture(prefix + kSlotFiles[slot]));
    }
}

const char* ButtonImageSet::SlotFile(std::size_t slot) {
    return kSlotFiles.at(slot);
}

std::string ButtonImageSet::SlotCopy(int slot) const {
    return mSlots[static_cast<std::size_t>(slot)];
}

std::string ButtonImageSet::ClearLayerImage(int layer, bool live, bool preview) const {
    if (!IsLayer(layer)) return {};
    return SlotCopy(TripleSlot(3 * layer + 2, live, preview));
}

std::string ButtonImageSet::LayerImage(int layer, bool live, bool preview) const {
    if (!IsLayer(layer)) return {};
    return SlotCopy(TripleSlot(3 * layer + 17, live, preview));
}

std::string ButtonImageSet::UnmappedImage(int layer) const {
    if (!IsLayer(layer)) return {};
    return SlotCopy(layer - 1);
}

std::string ButtonImageSet::ToggleImage(Toggle toggle, bool on) const {
    switch (toggle) {
        case Toggle::Broadcast:
            return SlotCopy(on ? kBroadcastOn : kBroadcastOff);
        case Toggle::Record:
            return SlotCopy(on ? kRecordOn : kRecordOff);
        case Toggle::AutoLive:
            break;
    }
    return SlotCopy(on ? kAutoLiveOn : kAutoLiveOff);
}

std::string ButtonImageSet::GoImage(bool ready) const {
    return SlotCopy(ready ? kGoReady : kGoPlain);
}

std::string ButtonImageSet::MultiShotImage(bool allLive, bool allInPreview) const {
    if (allLive) return SlotCopy(kMultiShotLive);
    if (allInPreview) return SlotCopy(kMultiShotPreview);
    return SlotCopy(kMultiShotPlain);
}
