// The folder checks trust InspectPng to reject broken files; this shows that
// it does, on a real picture of ours with one defect each.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BuildPaths.h"
#include "PngFile.h"

namespace {

std::string RealPicture() {
    return ReadWholeFile(std::string(build_paths::SourceFolder()) +
                         "/plugin-folder/Images/layer1Live@2x.png");
}

}  // namespace

TEST(PngFile, ReadsTheSizeOfASoundFile) {
    const PngFile png = InspectPng(RealPicture());
    EXPECT_TRUE(png.valid) << png.problem;
    EXPECT_EQ(png.width, 144u);
    EXPECT_EQ(png.height, 144u);
}

TEST(PngFile, RejectsDamagedFiles) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* problem;
    };
    // The offsets follow the layout: 8 signature bytes, then the IHDR length at 8, its type at 12
    // and the width at 16 to 19. Flipping the low bit of byte 18 turns width 144 into 400.
    // Changing byte 12 makes the type XHDR, reported as a bad CRC because InspectPng compares sums
    // before it looks at the first type. Dropping 7 bytes leaves 5 of IEND's 12.
    const Case cases[] = {
        {"empty", [](std::string& bytes) { bytes.clear(); }, "no PNG signature"},
        {"wrong signature", [](std::string& bytes) { bytes[1] = 'Q'; }, "no PNG signature"},
        {"width changed", [](std::string& bytes) { bytes[18] ^= 1; }, "bad CRC in chunk IHDR"},
        {"pixel data changed", [](std::string& bytes) { bytes[bytes.size() - 20] ^= 0x40; },
         "bad CRC in chunk IDAT"},
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 7); },
         "truncated before IEND"},
        {"cut inside a chunk", [](std::string& bytes) { bytes.resize(bytes.size() / 2); },
         "runs past the end"},
        {"junk after the end", [](std::string& bytes) { bytes += "x"; }, "bytes after IEND"},
        {"IHDR not first", [](std::string& bytes) { bytes[12] = 'X'; }, "bad CRC in chunk XHDR"},
    };
    for (const auto& c : cases) {
        std::string bytes = RealPicture();
        // A picture that cannot be read comes back empty; stopping here keeps the damage functions
        // from indexing past its end.
        ASSERT_GT(bytes.size(), 100u);
        c.damage(bytes);
        const PngFile png = InspectPng(bytes);
        EXPECT_FALSE(png.valid) << c.what;
        // Only part of the message is compared, since the full text may also name the chunk.
        EXPECT_NE(png.problem.find(c.problem), std::string::npos) << c.what << ": " << png.problem;
    }
}
