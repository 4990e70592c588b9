// What go and multishot keys show: whether a go would change what is on air, and whether
// a multishot key's shots are all in preview or all live. Both are read from the shot
// catalogue, which presses keep in step between two polling cycles.
#include "VorlanePlugin.h"

void VorlanePlugin::RepaintTallyKeys(const RegistryHold&) {
    // Without a link the empty image shows the action's own picture, which says that the
    // key cannot act, as a toggle key's does.
    const std::string go =
        Linked() ? mImages.GoImage(mCatalogue.PreviewDiffersFromLive()) : std::string();
    for (const std::string& context : mGoActions) mPainter.SetImage(go, context);
    for (const auto& [context, shots] : mMultiShotActions) {
        mPainter.SetImage(MultiShotTallyImage(shots), context);
    }
}

std::string VorlanePlugin::MultiShotTallyImage(const MultiShotLayers& shots) const {
    if (!Linked()) return {};
    bool any = false;
    bool allLive = true;
    bool allInPreview = true;
    for (const SharedShot& shot : shots) {
        // Layers the key leaves alone, or whose shot Vorlane does not list, are no part of
        // what its press puts up.
        if (!shot || !shot->mapped || shot->index < 0) continue;
        any = true;
        const auto index = static_cast<std::uint8_t>(shot->index);
        allLive = allLive && mCatalogue.IsLive(shot->layer, index);
        allInPreview = allInPreview && mCatalogue.IsInPreview(shot->layer, index);
    }
    return mImages.MultiShotImage(any && allLive, any && allInPreview);
}

void VorlanePlugin::NoteShotSelected(std::uint8_t layer, std::int8_t index, std::int32_t shotId) {
    mCatalogue.MarkSelected(layer, index, shotId, mIsAutoLive);
}

void VorlanePlugin::NoteTaken() {
    mCatalogue.MarkTaken();
}
