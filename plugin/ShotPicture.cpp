/*
 * Picks a key's image by testing its record in a fixed order: unmapped first, then name mode, then
 * index.
 */
#include "ShotPicture.h"

#include "ButtonImageSet.h"
#include "ClearLayerName.h"
#include "Shot.h"

std::string ShotPicture(const ButtonImageSet& images, const Shot& shot) {
    if (!shot.mapped) return images.UnmappedImage(shot.layer);
    if (shot.FollowsName()) {
        if (IsClearLayerName(shot.name)) {
            return images.ClearLayerImage(ClearLayerNumber(shot.name), shot.live, shot.preview);
        }
        // In name mode shot.index plays no part, so index 0 here does not select the Clear Layer
        // picture.
        return images.LayerImage(shot.layer, shot.live, shot.preview);
    }
    if (shot.index == 0) return images.ClearLayerImage(shot.layer, shot.live, shot.preview);
    return images.LayerImage(shot.layer, shot.live, shot.preview);
}
