// Reading the files the deck serves: a file that is not there is missing,
// but one the deck cannot open for want of descriptors is only busy, so the
// browser is told to come back rather than that the page does not exist.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "DeckProcess.h"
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
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    const int lowestFree = fcntl(0, F_DUPFD, 0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int descriptor = dup(0); descriptor >= 0; descriptor = dup(0)) {
        taken.push_back(descriptor);
    }
    const FileContent busy = ReadStaticFile(folder / "page.html");
    for (int descriptor : taken) close(descriptor);
    setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(busy.outcome, FileContent::Outcome::Busy);
}

}  // namespace
