#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ButtonImageSet.h"
#include "ImageFolder.h"
#include "Shot.h"
#include "Toggle.h"

namespace {

TEST(Base64EncodeTest, StandardVectorsAndTheWholeByteRange) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
        {std::string("\xFB\xEF", 2), "++8="},
        {std::string("\x00", 1), "AA=="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64Encode(bytes), text) << text;

    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    for (size_t length : {all.size(), all.size() - 1, all.size() - 2}) {
        const std::string encoded = Base64Encode(all.substr(0, length));
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(encoded.find('\n'), std::string::npos);
        EXPECT_EQ(DecodeBase64(encoded), all.substr(0, length));
    }
}

TEST(ButtonImageSetTest, LoadsEveryFileIntoItsSlot) {
    ImageFolder folder;
    ButtonImageSet images(folder.Path());
    for (size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        EXPECT_EQ(ImageFolder::NameOf(images.Slot(slot)), ImageFolder::kNames[slot]) << slot;
        EXPECT_EQ(std::string(ButtonImageSet::SlotFile(slot)),
                  std::string("Images/") + ImageFolder::kNames[slot] + "@2x.png");
    }
}

TEST(ButtonImageSetTest, MissingOrEmptyFilesLeaveOnlyTheirSlotEmpty) {
    ImageFolder folder({"layer2Live"}, {"recordImageOFF"});
    ButtonImageSet images(folder.Path());
    EXPECT_EQ(images.ToggleImage(Toggle::Record, false), "");
    EXPECT_EQ(ImageFolder::NameOf(images.ToggleImage(Toggle::Record, true)), "recordImage");
    EXPECT_EQ(images.LayerImage(2, true, false), "");
    EXPECT_EQ(ImageFolder::NameOf(images.LayerImage(2, false, true)), "layer2Preview");

    ButtonImageSet nothing(folder.Path() + "/no-such-folder");
    for (size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        EXPECT_EQ(nothing.Slot(slot), "") << slot;
    }
}

TEST(ButtonImageSetTest, PicturesThatAreNotRegularFilesLeaveTheirSlotEmpty) {
    // A FIFO without a writer would block a plain open for ever; a directory opens as a
    // stream of unknown size. Both are simply missing pictures.
    ImageFolder folder({"layer2Live", "recordImageOFF", "clearLayer1"});
    const std::string images = folder.Path() + "/Images/";
    std::filesystem::create_directory(images + "layer2Live@2x.png");
    ASSERT_EQ(mkfifo((images + "recordImageOFF@2x.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", images + "clearLayer1@2x.png");
    ButtonImageSet loaded(folder.Path());
    for (size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        const std::string name = ImageFolder::kNames[slot];
        const bool broken =
            name == "layer2Live" || name == "recordImageOFF" || name == "clearLayer1";
        EXPECT_EQ(ImageFolder::NameOf(loaded.Slot(slot)), broken ? "" : name) << name;
    }
}

struct ShotImageCase {
    std::string mode;
    std::string name;
    int layer;
    int index;
    bool mapped;
    bool preview;
    bool live;
    std::string picture;
};

TEST(ButtonImageSetTest, ShotImageFollowsModeNameLayerIndexAndFlags) {
    const ShotImageCase cases[] = {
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
    for (const ShotImageCase& c : cases) {
        Shot shot;
        shot.mode = c.mode;
        shot.name = c.name;
        shot.layer = static_cast<uint8_t>(c.layer);
        shot.index = static_cast<int8_t>(c.index);
        shot.mapped = c.mapped;
        shot.preview = c.preview;
        shot.live = c.live;
        EXPECT_EQ(ImageFolder::NameOf(images.ShotImage(shot)), c.picture)
            << c.mode << " '" << c.name << "' layer " << c.layer << " index " << c.index;
    }
}

TEST(ButtonImageSetTest, ToggleImageShowsEachToggleOnAndOff) {
    ImageFolder folder;
    ButtonImageSet images(folder.Path());
    const std::tuple<Toggle, bool, std::string> cases[] = {
        {Toggle::Broadcast, true, "broadcastImage"},
        {Toggle::Broadcast, false, "broadcastImageOFF"},
        {Toggle::Record, true, "recordImage"},
        {Toggle::Record, false, "recordImageOFF"},
        {Toggle::AutoLive, true, "autoLiveImage"},
        {Toggle::AutoLive, false, "autoLiveImageOFF"},
    };
    for (const auto& [toggle, on, picture] : cases) {
        EXPECT_EQ(ImageFolder::NameOf(images.ToggleImage(toggle, on)), picture) << picture;
    }
}

}  // namespace
