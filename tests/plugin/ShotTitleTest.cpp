#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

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
        // A key by index keeps its layer and index even with a long name stored.
        {"position", "Lower Third Host", 3, 1, "Layer: 3\nIndex: 1"},
        {"name", "", 4, 2, "None"},
        {"name", "Seven77", 4, 2, "Seven77"},
        {"name", "Clear Layer 3", 1, 1, "Clear 3"},
        // Only the exact name of a layer's Clear Layer shot counts: others are ordinary.
        {"name", "Clear Layer 9 wide", 1, 1, "Clear\nLay…wide"},
        {"name", "abcdClear Layer", 1, 1, "abcdCle\nar Layer"},
        // Too short to carry a layer digit: an ordinary name, broken like any other.
        {"name", "Clear Layer", 1, 1, "Clear\nLayer"},
        {"name", "Clear Layer!", 1, 1, "Clear\nLayer!"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(ShotTitle(MakeShot(c)), c.title) << c.mode << " '" << c.name << "'";
    }
}

TEST(ShotTitleTest, NamesBreakAtSpacesAndNeverInsideAWordThatFitsTheNextLine) {
    const TitleCase cases[] = {
        {"name", "Score Bug", 3, 2, "Score\nBug"},
        {"name", "Two Shot", 1, 3, "Two\nShot"},
        {"name", "Camera 2 Host", 1, 1, "Camera\n2 Host"},
        {"name", "Opening Titles", 2, 0, "Opening\nTitles"},
        {"name", "Closing Credits", 5, 2, "Closing\nCredits"},
        // Spaces around the break are not kept.
        {"name", "Intro   Video", 2, 1, "Intro\nVideo"},
        // One word longer than a line is cut near its middle.
        {"name", "Audience", 1, 4, "Audi\nence"},
        {"name", "Countdown", 4, 2, "Count\ndown"},
        {"name", "Eight888", 4, 2, "Eigh\nt888"},
        // A first word longer than the first line is cut there; the name still fits.
        {"name", "Interview Clip", 2, 3, "Intervi\new Clip"},
        // The word across the cut is too long for the second line on its own.
        {"name", "A Interview", 1, 1, "A Inter\nview"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(ShotTitle(MakeShot(c)), c.title) << c.name;
    }
}

TEST(ShotTitleTest, LongNamesKeepTheirStartAndTheirEnd) {
    const TitleCase cases[] = {
        {"name", "Lower Third Host", 3, 0, "Lower\nThi…Host"},
        {"name", "Lower Third Guest", 3, 1, "Lower\nTh…Guest"},
        {"name", "Background Music", 5, 0, "Backgr…\nMusic"},
        {"name", "Supercalifragilistic", 1, 1, "Superca\nli…istic"},
        {"name", "Camera Number Seven Wide", 1, 1, "Camera\nNum…Wide"},
    };
    for (const TitleCase& c : cases) {
        EXPECT_EQ(ShotTitle(MakeShot(c)), c.title) << c.name;
    }
    // Names that differ only after their start never share a title.
    const char* sharedStarts[] = {"Lower Third Host", "Lower Third Guest", "Lower Third Panel",
                                  "Camera Angle One", "Camera Angle Two",  "Camera Angle Three"};
    std::set<std::string> titles;
    for (const char* name : sharedStarts) {
        titles.insert(ShotTitle(MakeShot({"name", name, 1, 1, ""})));
    }
    EXPECT_EQ(titles.size(), std::size(sharedStarts));
}

/// Characters of a title's lines, counting a UTF-8 character once.
std::vector<std::size_t> LineWidths(const std::string& title) {
    std::vector<std::size_t> widths{0};
    for (const char byte : title) {
        if (byte == '\n') {
            widths.push_back(0);
        } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++widths.back();
        }
    }
    return widths;
}

TEST(ShotTitleTest, CutsNeverSplitAUtf8Character) {
    // "é" is two bytes, "€" three, "🎬" four; lines count characters, not bytes.
    const TitleCase cases[] = {
        {"name", "Caméra1", 1, 1, "Caméra1"},
        {"name", "Kamera é", 1, 1, "Kamera\né"},
        {"name", "Kamérasé", 1, 1, "Kamé\nrasé"},
        {"name", "Shot 🎬 one", 1, 1, "Shot 🎬\none"},
        {"name", "Caméra numéro deux", 1, 1, "Caméra\nnum…deux"},
        {"name", "€€€€€€€€€€€€€€€€€€", 1, 1, "€€€€€€€\n€€…€€€€€"},
    };
    for (const TitleCase& c : cases) {
        const std::string title = ShotTitle(MakeShot(c));
        EXPECT_EQ(title, c.title) << c.name;
        // The title must be sendable: serialising invalid UTF-8 throws.
        EXPECT_NO_THROW((void)nlohmann::json(title).dump()) << c.name;
    }
}

TEST(ShotTitleTest, EveryTitleKeepsToTwoLinesOfTheKeysWidth) {
    const char* names[] = {"A",
                           "Lower Third Host",
                           "x y z w v u t s r q p o n",
                           "  leading",
                           "trailing   ",
                           "Very long single wordwithoutanyspaceatall",
                           "a bcdefghijklmnopqrstuvwxyz",
                           "€ 🎬 é ü ß ø å æ ñ ç",
                           "       ",
                           "ab cd ef gh ij kl mn op qr"};
    for (const char* name : names) {
        const std::string title = ShotTitle(MakeShot({"name", name, 1, 1, ""}));
        const std::vector<std::size_t> widths = LineWidths(title);
        ASSERT_LE(widths.size(), 2u) << name;
        EXPECT_LE(widths[0], 7u) << name;
        if (widths.size() == 2) {
            EXPECT_LE(widths[1], 8u) << name;
        }
        EXPECT_NO_THROW((void)nlohmann::json(title).dump()) << name;
    }
}

}  // namespace
