/*
 * Checks the base64 text that pictures are turned into and how a set of key pictures is loaded
 * from a folder. Each picture test builds its own image folder, constructs the set from its path
 * and maps what a slot holds back to a picture name, so a failure names the picture concerned.
 * Files that cannot be used must cost only their own slot, which then holds an empty string while
 * the other slots load as usual.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ButtonImageSet.h"
#include "ImageFolder.h"
#include "Toggle.h"

namespace {

TEST(Base64EncodeTest, StandardVectorsAndTheWholeByteRange) {
    // The rows cover the three tail lengths: "foo" needs no padding, "fo" one '=' and "f" two.
    // Bytes FB EF split into the six-bit values 62, 62 and 60, giving "++8=", so '+' is reached,
    // and FF FE reaches '/'. The explicit lengths keep the zero bytes, at which a plain C string
    // would end.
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
    // Lengths 256, 255 and 254 leave remainders 1, 0 and 2 when divided by three, so long input
    // also meets each kind of padding.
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
        // Ties the slot numbering to the order of kNames: moving a name in one without the other
        // fails here.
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

    // A folder that does not exist must not make the constructor throw; it gives a set with every
    // slot empty.
    ButtonImageSet nothing(folder.Path() + "/no-such-folder");
    for (size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        EXPECT_EQ(nothing.Slot(slot), "") << slot;
    }
}

TEST(ButtonImageSetTest, PicturesThatAreNotRegularFilesLeaveTheirSlotEmpty) {
    // A FIFO without a writer would block a plain open for ever; a directory opens as a
    // stream of unknown size. Both are simply missing pictures.
    ImageFolder folder({"layer2Live", "recordImageOFF", "clearLayer1"});
    // The three names were left out of the folder above, because mkfifo and the other two calls
    // need the path to be free.
    const std::string images = folder.Path() + "/Images/";
    std::filesystem::create_directory(images + "layer2Live@2x.png");
    ASSERT_EQ(mkfifo((images + "recordImageOFF@2x.png").c_str(), 0600), 0);
    // The link leads to a device that never reports end of file, so reading it to the end would
    // not return.
    std::filesystem::create_symlink("/dev/zero", images + "clearLayer1@2x.png");
    ButtonImageSet loaded(folder.Path());
    for (size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        const std::string name = ImageFolder::kNames[slot];
        const bool broken =
            name == "layer2Live" || name == "recordImageOFF" || name == "clearLayer1";
        EXPECT_EQ(ImageFolder::NameOf(loaded.Slot(slot)), broken ? "" : name) << name;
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
