// Which picture a shot key shows, from its record: mode, name, layer, index and flags.
#include <gtest/gtest.h>

#include <string>

#include "ButtonImageSet.h"
#include "ImageFolder.h"
#include "Shot.h"
#include "ShotPicture.h"

namespace {

struct ShotPictureCase {
    std::string mode;
    std::string name;
    int layer;
    int index;
    bool mapped;
    bool preview;
    bool live;
    std::string picture;
};

TEST(ShotPictureTest, FollowsModeNameLayerIndexAndFlags) {
    const ShotPictureCase cases[] = {
        // Position mode: index 0 is the layer's Clear Layer shot; live wins over preview.
        {"automatic", "", 3, 2, true, true, true, "layer3Live"},
        {"automatic", "", 3, 2, true, true, false, "layer3Preview"},
        {"automatic", "", 3, 2, true, false, false, "layer3"},
        {"automatic", "", 3, 0, true, true, true, "clearLayer3Live"},
        {"automatic", "", 3, 0, true, true, false, "clearLayer3Preview"},
        {"automatic", "", 3, 0, true, false, false, "clearLayer3"},
        {"", "", 1, -1, true, false, true, "layer1Live"},
        {"Name", "Clear Layer 4", 5, 1, true, false, false, "layer5"},
        // Not mapped: the layer's unmapped picture whatever the flags say.
        {"automatic", "", 3, 2, false, true, true, "unmappedLayer3"},
        {"name", "Clear Layer 2", 5, 0, false, true, true, "unmappedLayer5"},
        {"automatic", "", 0, 2, false, false, false, ""},
        {"automatic", "", 6, 2, false, false, false, ""},
        {"automatic", "", 6, 2, true, false, false, ""},
        {"automatic", "", 0, 0, true, false, false, ""},
        // Name mode: a Clear Layer name carries its own layer digit.
        {"name", "Clear Layer 4", 2, 0, true, false, false, "clearLayer4"},
        {"name", "Clear Layer 4", 2, 0, true, true, false, "clearLayer4Preview"},
        {"name", "Clear Layer 1", 2, 0, true, true, true, "clearLayer1Live"},
        {"name", "Intro", 5, 3, true, false, false, "layer5"},
        {"name", "Intro", 5, 0, true, false, true, "layer5Live"},
        // Only the exact name of a layer's Clear Layer shot counts; any other name that
        // holds the words is an ordinary shot.
        {"name", "abcdClear Layer", 2, 0, true, false, false, "layer2"},
        {"name", "Clear Layer 9", 2, 0, true, false, false, "layer2"},
        {"name", "Clear Layer Logo", 2, 0, true, true, false, "layer2Preview"},
        // Too short to carry a digit: an ordinary name.
        {"name", "Clear Layer", 2, 0, true, false, false, "layer2"},
        {"name", "Clear Layer ", 4, 0, true, true, false, "layer4Preview"},
    };
    ImageFolder folder;
    ButtonImageSet images(folder.Path());
    for (const ShotPictureCase& c : cases) {
        Shot shot;
        shot.mode = c.mode;
        shot.name = c.name;
        shot.layer = static_cast<uint8_t>(c.layer);
        shot.index = static_cast<int8_t>(c.index);
        shot.mapped = c.mapped;
        shot.preview = c.preview;
        shot.live = c.live;
        EXPECT_EQ(ImageFolder::NameOf(ShotPicture(images, shot)), c.picture)
            << c.mode << " '" << c.name << "' layer " << c.layer << " index " << c.index;
    }
}

}  // namespace
