/*
 * Reads real entries of a temporary folder (a plain file, an empty one, a link, a folder and a
 * fifo) through files::ReadWholeFile, and through OpenForReading and ReadAll as separate steps.
 * SetUp makes the entries anew for each test, and the table test runs one ReadCase after another
 * over them. Results are judged by the kind of failure, the error number and the bytes. Failures
 * to open or read carry an errno value, while an entry refused for not being a regular file
 * carries 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "FileTestHelpers.h"
#include "TemporaryFolder.h"
#include "WholeFile.h"

namespace {

using files::ReadFailure;

// One row of the table: what to read, with which options, and the result expected. `error` is 0
// for ReadFailure::NotRegular as well as for success, since no system call failed. Reaching
// `maximumBytes` is no failure; the bytes are just cut there.
struct ReadCase {
    const char* name;
    /// The entry read, made in the fixture's folder.
    const char* entry;
    bool noFollow;
    bool regularOnly;
    std::size_t maximumBytes;
    ReadFailure failure;
    int error;
    std::string bytes;
};

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        PutFile(folder / "plain", "first line\nsecond line\n");
        PutFile(folder / "empty", "");
        std::filesystem::create_symlink(folder / "plain", folder / "link");
        std::filesystem::create_directory(folder / "folder");
        // Opened without waiting (nonBlocking), then refused for what it is.
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    }

    TemporaryFolder folder;
};

TEST_F(WholeFileTest, TableOfRealFiles) {
    const std::string plain = "first line\nsecond line\n";
    // The plain file holds 23 bytes, so limits of 23 and 24 both return it whole, and 5 returns
    // "first". A folder can be opened for reading and fails at the read with EISDIR, unless
    // regularOnly refuses it before that.
    const ReadCase cases[] = {
        {"missing", "no-such-file", false, false, files::kNoLimit, ReadFailure::Open, ENOENT, ""},
        {"plain", "plain", false, false, files::kNoLimit, ReadFailure::None, 0, plain},
        {"plain, regular only", "plain", false, true, files::kNoLimit, ReadFailure::None, 0, plain},
        {"empty", "empty", false, true, files::kNoLimit, ReadFailure::None, 0, ""},
        {"link followed", "link", false, false, files::kNoLimit, ReadFailure::None, 0, plain},
        {"link refused", "link", true, false, files::kNoLimit, ReadFailure::Open, ELOOP, ""},
        {"plain file, not a link", "plain", true, false, files::kNoLimit, ReadFailure::None, 0,
         plain},
        {"folder read", "folder", false, false, files::kNoLimit, ReadFailure::Read, EISDIR, ""},
        {"folder refused", "folder", false, true, files::kNoLimit, ReadFailure::NotRegular, 0, ""},
        {"fifo refused", "fifo", false, true, files::kNoLimit, ReadFailure::NotRegular, 0, ""},
        {"cut at the limit", "plain", false, false, 5, ReadFailure::None, 0, "first"},
        {"limit of its size", "plain", false, false, plain.size(), ReadFailure::None, 0, plain},
        {"one byte more than it holds", "plain", false, false, plain.size() + 1, ReadFailure::None,
         0, plain},
        {"limit zero", "plain", false, false, 0, ReadFailure::None, 0, ""},
    };
    for (const ReadCase& each : cases) {
        files::OpenOptions options;
        options.noFollow = each.noFollow;
        // Opening a fifo for reading normally waits for a writer. None exists here, so without
        // this the fifo row would hang.
        options.nonBlocking = true;
        options.regularOnly = each.regularOnly;
        // Taken anew for each row, so a descriptor left open is blamed on the row that caused it.
        const int nextDescriptor = NextDescriptorNumber();
        const files::FileRead read =
            files::ReadWholeFile(folder / each.entry, options, each.maximumBytes);
        EXPECT_EQ(read.failure, each.failure) << each.name;
        EXPECT_EQ(read.error, each.error) << each.name << ": " << std::strerror(read.error);
        EXPECT_EQ(read.bytes, each.bytes) << each.name;
        EXPECT_EQ(read.Succeeded(), each.failure == ReadFailure::None) << each.name;
        EXPECT_EQ(NextDescriptorNumber(), nextDescriptor) << each.name << " left a descriptor open";
    }
}

TEST_F(WholeFileTest, FilesLargerThanOneReadComeWhole) {
    std::string large;
    // Counting lines make the content differ all the way through, so a block lost, repeated or out
    // of order would show in the comparison.
    for (int line = 0; large.size() < 300 * 1024; ++line) large += std::to_string(line) + "\n";
    PutFile(folder / "large", large);
    EXPECT_EQ(files::ReadWholeFile(folder / "large").bytes, large);

    // A caller that refuses files above a size asks for one byte more.
    const std::size_t accepted = 200 * 1024;
    // Asks for 204801 bytes of a larger file and gets exactly that many. One byte above the
    // accepted 204800 is enough for the caller to know that the file is too big.
    const files::FileRead cut = files::ReadWholeFile(folder / "large", {}, accepted + 1);
    EXPECT_TRUE(cut.Succeeded());
    EXPECT_EQ(cut.bytes, large.substr(0, accepted + 1));
}

TEST_F(WholeFileTest, OpenForReadingLetsTheCallerLookBeforeItReads) {
    files::OpenOptions options;
    options.noFollow = true;
    files::OpenedFile opened = files::OpenForReading(folder / "plain", options);
    ASSERT_TRUE(opened.descriptor.IsOpen());
    EXPECT_EQ(opened.failure, ReadFailure::None);
    struct stat status {};
    // Asks about the open descriptor and not the path, so the answer belongs to the very file that
    // is read next.
    ASSERT_EQ(fstat(opened.descriptor.Get(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Ten bytes end just before the line break, which is why the next read begins with it.
    EXPECT_EQ(files::ReadAll(opened.descriptor, 10).bytes, "first line");
    // ReadAll goes on from where the descriptor is.
    EXPECT_EQ(files::ReadAll(opened.descriptor).bytes, "\nsecond line\n");
    // At the end of the file a further read gives no bytes.
    EXPECT_EQ(files::ReadAll(opened.descriptor).bytes, "");

    const files::OpenedFile link = files::OpenForReading(folder / "link", options);
    EXPECT_FALSE(link.descriptor.IsOpen());
    EXPECT_EQ(link.failure, ReadFailure::Open);
    EXPECT_EQ(link.error, ELOOP);

    // The same options serve again for the fifo: noFollow is dropped, and nonBlocking keeps the
    // open from waiting for a writer.
    options.regularOnly = true;
    options.noFollow = false;
    options.nonBlocking = true;
    const files::OpenedFile fifo = files::OpenForReading(folder / "fifo", options);
    EXPECT_FALSE(fifo.descriptor.IsOpen());
    EXPECT_EQ(fifo.failure, ReadFailure::NotRegular);
}

TEST_F(WholeFileTest, ReadDescriptorsAreNotInheritedByPrograms) {
    const files::OpenedFile opened = files::OpenForReading(folder / "plain");
    ASSERT_TRUE(opened.descriptor.IsOpen());
    // F_GETFD yields the descriptor's own flags, with close-on-exec among them; F_GETFL below
    // yields the mode it was opened with. O_RDONLY is no single bit to test for, so the mode is
    // masked out and compared.
    EXPECT_NE(fcntl(opened.descriptor.Get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(opened.descriptor.Get(), F_GETFL) & O_ACCMODE, O_RDONLY);
}

}  // namespace
