/*
 * Runs files::WriteReplacing in a real folder, where new content goes to a temporary file that is
 * then renamed over the target, so a failure on the way leaves the old content standing. The
 * options decide whether the temporary has a given or a generated name, whether the umask counts
 * and whether file and folder are flushed. Failures are provoked step by step: a planted name
 * stops Create, a file size limit stops Write and a filled folder in the target's place stops
 * Rename. The tests then compare the reported step and errno with what is left on disk. Umask,
 * signal handler and size limit belong to the whole process, so scoped objects put them back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "FileTestHelpers.h"
#include "ReplacingWrite.h"
#include "TemporaryFolder.h"

namespace {

using Step = files::ReplaceResult::Step;

/// The names in `folder`.
std::set<std::string> Entries(const std::string& folder) {
    // A set, so comparisons do not depend on the order in which the folder lists its entries.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    // lstat looks at the path itself, so a link there would not pass off its target's mode as its
    // own. The mask 07777 drops the file type and keeps the permission bits.
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

/// Sets the umask for the scope of the object.
class Umask {
public:
    // umask() returns the mask it replaces, which is the only thing needed to restore it later.
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }

private:
    mode_t previous;
};

/// Files this process writes may grow to `bytes` at most while the object
/// lives; a write beyond fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The signal must be ignored before the limit drops, because its default action ends the
        // process. The destructor goes the opposite way: limit first, handler second.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays, since a process without privileges
        // could not raise it again afterwards.
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

class ReplacingWriteTest : public ::testing::Test {
protected:
    std::string Target() const { return folder / "kept.json"; }

    TemporaryFolder folder;
};

TEST_F(ReplacingWriteTest, WritesANewFileOrReplacesTheOldOneWithNoTemporaryLeft) {
    struct Case {
        const char* name;
        /// Empty: a unique temporary.
        std::string temporaryName;
        bool flush;
    };
    const Case cases[] = {
        {"unique temporary", "", false},
        {"unique temporary, flushed", "", true},
        {"named temporary", "kept.json.tmp-1", true},
        {"named temporary, not flushed", "kept.json.1.tmp", false},
    };
    // 022 takes nothing from 0600, so the modes expected below are the full ones.
    const Umask typical(022);
    for (const Case& each : cases) {
        std::filesystem::remove(Target());
        files::ReplaceOptions options;
        // Left unset, the path makes WriteReplacing generate a name of its own.
        if (!each.temporaryName.empty()) options.temporaryPath = folder / each.temporaryName;
        options.flushFile = each.flush;
        options.flushFolder = each.flush;

        files::ReplaceResult result = files::WriteReplacing(Target(), "first\n", options);
        ASSERT_TRUE(result.Succeeded()) << each.name << ": " << std::strerror(result.error);
        EXPECT_EQ(FileText(Target()), "first\n") << each.name;
        EXPECT_EQ(ModeOf(Target()), 0600u) << each.name;

        // A reader of the old file keeps what it had; the path shows the new content.
        PutFile(Target(), "old content that is longer than the new\n");
        // Gives the old file a different mode, so that 0600 afterwards proves the mode comes from
        // the new file and is not carried over.
        chmod(Target().c_str(), 0644);
        // Opened before the replacement and read after it: the stream still holds the old file,
        // which a rename leaves intact. Writing in place would make the first line "second".
        std::ifstream reader(Target());
        result = files::WriteReplacing(Target(), "second\n", options);
        ASSERT_TRUE(result.Succeeded()) << each.name << ": " << std::strerror(result.error);
        EXPECT_EQ(FileText(Target()), "second\n") << each.name;
        EXPECT_EQ(ModeOf(Target()), 0600u) << each.name;
        std::string oldLine;
        std::getline(reader, oldLine);
        EXPECT_EQ(oldLine, "old content that is longer than the new") << each.name;

        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"kept.json"}) << each.name;
        if (!each.temporaryName.empty()) {
            EXPECT_EQ(result.temporaryPath, folder / each.temporaryName) << each.name;
        } else {
            // 64 random bits: a name nobody could have planted beforehand.
            const std::string prefix = Target() + ".tmp-";
            // rfind with position 0 can match only at the start, so this asks whether the path
            // begins with the prefix.
            ASSERT_EQ(result.temporaryPath.rfind(prefix, 0), 0u) << result.temporaryPath;
            const std::string suffix = result.temporaryPath.substr(prefix.size());
            EXPECT_EQ(suffix.size(), 16u) << result.temporaryPath;
            EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
        }
    }
}

TEST_F(ReplacingWriteTest, ModeIsExactOnlyWhenTheUmaskIsIgnored) {
    // This umask takes the owner's write bit: the file could be made but not written again.
    const Umask strict(0277);
    struct Case {
        const char* name;
        bool unique;
        bool ignoreUmask;
        mode_t expected;
    };
    const Case cases[] = {
        {"named, umask applies", false, false, 0400},
        {"named, umask ignored", false, true, 0600},
        {"unique, umask applies", true, false, 0400},
        {"unique, umask ignored", true, true, 0600},
    };
    for (const Case& each : cases) {
        std::filesystem::remove(Target());
        files::ReplaceOptions options;
        if (!each.unique) options.temporaryPath = Target() + ".tmp";
        options.ignoreUmask = each.ignoreUmask;
        const files::ReplaceResult result = files::WriteReplacing(Target(), "token\n", options);
        ASSERT_TRUE(result.Succeeded()) << each.name;
        EXPECT_EQ(ModeOf(Target()), each.expected) << each.name;
        EXPECT_EQ(FileText(Target()), "token\n") << each.name;
    }
}

TEST_F(ReplacingWriteTest, AFailedStepLeavesTheOldContentAndRemovesTheTemporary) {
    const std::string old = "old content\n";
    // 65536 bytes, far beyond the 1000 byte limit used below, so the write is cut off after it has
    // begun.
    const std::string large(64 * 1024, 'x');

    // Creation: whatever was planted where the temporary goes is never written
    // through, nor made the file: a link (to a file, or to nothing yet) or a file
    // open to everyone that its maker could empty later.
    PutFile(Target(), old);
    const std::string planted = folder / "kept.json.tmp";
    const std::string victim = folder / "victim";
    for (const char* what : {"a link to a file", "a link to nothing", "a file"}) {
        SCOPED_TRACE(what);
        const std::string kind = what;
        // A std::string, so that == compares the text and not the pointers.
        if (kind == "a file") {
            PutFile(planted, "theirs\n");
            ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
        } else {
            if (kind == "a link to a file") PutFile(victim, "not ours\n");
            // For "a link to nothing" the victim does not exist, because the end of the previous
            // round removed it.
            std::filesystem::create_symlink(victim, planted);
        }
        files::ReplaceOptions named;
        named.temporaryPath = planted;
        files::ReplaceResult result = files::WriteReplacing(Target(), large, named);
        EXPECT_EQ(result.failed, Step::Create);
        // Exclusive creation reports EEXIST for a link as well, even one that points to nothing.
        EXPECT_EQ(result.error, EEXIST);
        EXPECT_EQ(FileText(Target()), old);
        if (kind == "a file") {
            EXPECT_EQ(FileText(planted), "theirs\n");
        } else if (kind == "a link to a file") {
            EXPECT_EQ(FileText(victim), "not ours\n");
        } else {
            // Nothing was made where the link points.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(victim)));
        }
        // Removes the link itself, not what it points to. Left in place, it would make the next
        // round's create_symlink throw.
        std::filesystem::remove(planted);
        std::filesystem::remove(victim);
    }
    files::ReplaceResult result;

    // Writing, half way: the file system takes the first bytes and then no more.
    for (const bool unique : {false, true}) {
        files::ReplaceOptions options;
        if (!unique) options.temporaryPath = folder / "kept.json.tmp";
        {
            // The limit ends with this block, before the checks, so nothing else the process
            // writes can run into it.
            const FileSizeLimit limit(1000);
            result = files::WriteReplacing(Target(), large, options);
        }
        EXPECT_EQ(result.failed, Step::Write) << unique;
        EXPECT_EQ(result.error, EFBIG) << unique;
        EXPECT_EQ(FileText(Target()), old) << unique;
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"kept.json"}) << unique;
    }

    // Renaming: a folder with something in it stands where the file goes.
    std::filesystem::remove(Target());
    // A file cannot be renamed over a folder, which gives EISDIR. Writing the temporary beside it
    // still succeeds, so the failure comes at the last step.
    std::filesystem::create_directory(Target());
    PutFile(Target() + "/inside", old);
    result = files::WriteReplacing(Target(), "new\n", {});
    EXPECT_EQ(result.failed, Step::Rename);
    EXPECT_EQ(result.error, EISDIR);
    EXPECT_EQ(FileText(Target() + "/inside"), old);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"kept.json"});
}

TEST_F(ReplacingWriteTest, AMissingFolderFailsAtCreationWithENOENT) {
    // Callers that make folders on demand look for exactly this.
    const std::string inMissing = folder / "missing/kept.json";
    files::ReplaceOptions named;
    named.temporaryPath = inMissing + ".tmp";
    // Runs with a generated and with a given temporary name, both of which lie in the missing
    // folder.
    for (const files::ReplaceOptions& options : {files::ReplaceOptions{}, named}) {
        const files::ReplaceResult result = files::WriteReplacing(inMissing, "x", options);
        EXPECT_EQ(result.failed, Step::Create);
        EXPECT_EQ(result.error, ENOENT);
    }
    // The folder is still empty: WriteReplacing did not create the missing one itself.
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{});
}

TEST_F(ReplacingWriteTest, TemporaryDescriptorsAreClosedOnEveryPath) {
    const int nextDescriptor = NextDescriptorNumber();
    EXPECT_TRUE(files::WriteReplacing(Target(), "fine\n", {}).Succeeded());
    {
        // The text has 9 bytes, so the write fails after 2, with the temporary already open.
        const FileSizeLimit limit(2);
        EXPECT_EQ(files::WriteReplacing(Target(), "too long\n", {}).failed, Step::Write);
    }
    // The failed write left the "fine" file in place, and it has to go before a folder can take
    // its name.
    std::filesystem::remove(Target());
    std::filesystem::create_directory(Target());
    PutFile(Target() + "/inside", "x");
    EXPECT_EQ(files::WriteReplacing(Target(), "new\n", {}).failed, Step::Rename);
    // One probe covers the success and both failures: if the first probe got 5 and one call had
    // left 5 open, this one would get 6.
    EXPECT_EQ(NextDescriptorNumber(), nextDescriptor);
}

}  // namespace
