#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Shot.h"
#include "ShotTitle.h"

namespace {

struct TitleCase {
    std::string mode;
    std::string name;
    int layer;
    int index;
    std::string title;
};

Shot MakeShot(const TitleCase& c) {
    Shot shot;
    shot.mode = c.mode;
    shot.name = c.name;
    shot.layer = static_cast<uint8_t>(c.layer);
    shot.index = static_cast<int8_t>(c.index);
    return shot;
}

TEST(ShotTitleTest, TitleTable) {
    const TitleCase cases[] = {
        {"automatic", "ignored", 2, 0, "Layer: 2\nClear"},
        {"automatic", "", 2, 4, "Layer: 2\nIndex: 4"},
        {"automatic", "", 2, -1, "Layer: 2\nIndex: -1"},
        {"automatic", "", 255, 127, "Layer: 255\nIndex: 127"},
        {"", "", 1, -128, "Layer: 1\nIndex: -128"},
        {"Name", "Interview", 3, 1, "Layer: 3\nIndex: 1"},
        {"name", "", 4, 2, "None"},
        {"name", "Seven77", 4, 2, "Seven77"},
        {"name", "Eight888", 4, 2, "Eight88\n8"},
        {"name", "TwelveTwelve", 1, 1, "TwelveT\nwelve"},
        {"name", "ThirteenChars", 1, 1, "Thirtee\nnChar..."},
        {"name", "A twenty char name!!", 1, 1, "A twent\ny cha..."},
        {"name", "Clear Layer 3", 1, 1, "Clear 3"},
        // Only the exact name of a layer's Clear Layer shot counts: others are ordinary.
        {"name", "Clear Layer 9 wide", 1, 1, "Clear L\nayer ..."},
        {"name", "abcdClear Layer", 1, 1, "abcdCle\nar La..."},
        // Too short to carry a layer digit: an ordinary name, cut like any other.
        {"name", "Clear Layer", 1, 1, "Clear L\nayer"},
        {"name", "Clear Layer!", 1, 1, "Clear L\nayer!"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(ShotTitle(MakeShot(c)), c.title) << c.mode << " '" << c.name << "'";
    }
}

TEST(ShotTitleTest, CutsNeverSplitAUtf8Character) {
    // "é" is two bytes, "€" three, "🎬" four; each case puts one across byte 7 or 12.
    const TitleCase cases[] = {
        {"name", "Caméra1", 1, 1, "Caméra\n1"},                // 8 bytes, cut at 7 is clean
        {"name", "Kamera é", 1, 1, "Kamera \né"},              // é starts at byte 7
        {"name", "Kamerasé", 1, 1, "Kameras\né"},              // é starts at byte 7
        {"name", "Kamerxé1", 1, 1, "Kamerx\né1"},              // é at 6..7: cut moves to 6
        {"name", "Kame€abcd", 1, 1, "Kame€\nabcd"},            // € at 4..6: cut 7 is clean
        {"name", "Kamer€abcd", 1, 1, "Kamer\n€abcd"},          // € at 5..7
        {"name", "Shot 🎬 one", 1, 1, "Shot \n🎬 on..."},        // 🎬 at 5..8, 13 bytes
        {"name", "Opening tit€le", 1, 1, "Opening\n tit..."},  // € at 11..13: cut 12 moves to 11
        {"name", "Opening titl€e", 1, 1, "Opening\n titl..."},
        {"name", "Opening title€", 1, 1, "Opening\n titl..."},
    };
    for (const TitleCase& c : cases) {
        const std::string title = ShotTitle(MakeShot(c));
        EXPECT_EQ(title, c.title) << c.name;
        // The title must be sendable: serialising invalid UTF-8 throws.
        EXPECT_NO_THROW((void)nlohmann::json(title).dump()) << c.name;
    }
}

}  // namespace
