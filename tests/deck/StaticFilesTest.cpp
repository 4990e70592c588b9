// Reading the files the deck serves: a file that is not there is missing,
// but one the deck cannot open for want of descriptors is only busy, so the
// browser is told to come back rather than that the page does not exist.

#include <gtest/gtest.h>

#include "DeckProcess.h"
#include "DescriptorsUsedUp.h"
#include "StaticFiles.h"

namespace {

TEST(StaticFilesTest, TellsAMissingFileFromAShortageOfDescriptors) {
    TemporaryFolder folder;
    WriteFile(folder / "page.html", "<p>hello</p>");
    FileContent read = ReadStaticFile(folder / "page.html");
    EXPECT_EQ(read.outcome, FileContent::Outcome::Read);
    EXPECT_EQ(read.bytes, "<p>hello</p>");
    EXPECT_EQ(ReadStaticFile(folder / "gone.html").outcome, FileContent::Outcome::Missing);
    EXPECT_EQ(ReadStaticFile(folder.Path()).outcome, FileContent::Outcome::Missing);

    // Use up every descriptor this process may have, for a moment.
    FileContent busy;
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Active());
        busy = ReadStaticFile(folder / "page.html");
    }
    EXPECT_EQ(busy.outcome, FileContent::Outcome::Busy);
}

}  // namespace
