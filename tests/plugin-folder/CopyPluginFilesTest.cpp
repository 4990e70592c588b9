// The build lays out manifest.json, Images/ and pi/ with CopyPluginFiles.cmake,
// on every build, into a folder that also holds the program and its libraries.
// Run here on a small scratch tree to show what it changes and what it leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BuildPaths.h"
#include "PngFile.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and overwrites an existing file. The temporary stream is closed
// at the end of the statement, so the content is written out before the next step reads it.
void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Gives each test its own source and plugin folders side by side. SetUp fills only the source, so
// the plugin folder does not exist until a test writes to it or Copy runs.
class CopyPluginFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorlane-copy-XXXXXX").string();
        // A fatal failure in SetUp keeps the test body from running. TearDown still runs, but
        // root_ is then empty and there is nothing to remove.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        source_ = root_ / "source";
        plugin_ = root_ / "plugin";
        Write(source_ / "manifest.json", "{\"Name\": \"new\"}");
        Write(source_ / "Images" / "key@2x.png", "picture");
        Write(source_ / "Images" / "icons" / "icon.png", "icon");
        Write(source_ / "pi" / "shot.html", "page");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs the script with `cmake -P`, which needs no configured project. The -D definitions have
    // to come before -P for the script to see them. The result is the status of `std::system`, so
    // it is also non-zero when cmake itself cannot be started.
    int Copy() {
        const std::string command = std::string("'") + VORLANE_CMAKE_COMMAND + "' -DSOURCE_DIR='" +
                                    source_.string() + "' -DPLUGIN_DIR='" + plugin_.string() +
                                    "' -P '" + build_paths::SourceFolder() +
                                    "/plugin-folder/CopyPluginFiles.cmake'" + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    fs::path root_, source_, plugin_;
};

}  // namespace

TEST_F(CopyPluginFiles, LaysOutAnEmptyFolder) {
    ASSERT_EQ(Copy(), 0);
    EXPECT_EQ(ReadWholeFile(plugin_ / "manifest.json"), "{\"Name\": \"new\"}");
    EXPECT_EQ(ReadWholeFile(plugin_ / "Images" / "key@2x.png"), "picture");
    EXPECT_EQ(ReadWholeFile(plugin_ / "Images" / "icons" / "icon.png"), "icon");
    EXPECT_EQ(ReadWholeFile(plugin_ / "pi" / "shot.html"), "page");
}

TEST_F(CopyPluginFiles, BringsAnOutdatedFolderInLineAndLeavesTheProgramAlone) {
    Write(plugin_ / "manifest.json", "{\"Name\": \"old\"}");
    // A copy that skipped targets newer than their source would leave this text in place.
    Write(plugin_ / "Images" / "key@2x.png", "edited by hand");  // newer than its source
    // This picture and old.html below have no counterpart in the source, so merely copying over
    // the folder would leave them behind.
    Write(plugin_ / "Images" / "renamedAway@2x.png", "picture");
    Write(plugin_ / "pi" / "old.html", "gone");
    // These two have no source either, yet they must survive: the script may clear leftovers
    // inside Images and pi, but not empty the whole plugin folder.
    Write(plugin_ / "vorlane-keys", "program");
    Write(plugin_ / "libVorlaneBridge.so", "library");

    ASSERT_EQ(Copy(), 0);

    EXPECT_EQ(ReadWholeFile(plugin_ / "manifest.json"), "{\"Name\": \"new\"}");
    EXPECT_EQ(ReadWholeFile(plugin_ / "Images" / "key@2x.png"), "picture");
    EXPECT_EQ(ReadWholeFile(plugin_ / "Images" / "icons" / "icon.png"), "icon");
    EXPECT_FALSE(fs::exists(plugin_ / "Images" / "renamedAway@2x.png"));
    EXPECT_FALSE(fs::exists(plugin_ / "pi" / "old.html"));
    EXPECT_EQ(ReadWholeFile(plugin_ / "pi" / "shot.html"), "page");
    EXPECT_EQ(ReadWholeFile(plugin_ / "vorlane-keys"), "program");
    EXPECT_EQ(ReadWholeFile(plugin_ / "libVorlaneBridge.so"), "library");
}

TEST_F(CopyPluginFiles, WithoutSettingsPagesLeavesNoStalePages) {
    // A missing pi folder is not an error: the copy must still succeed, remove the old page and
    // bring the pictures over.
    fs::remove_all(source_ / "pi");
    Write(plugin_ / "pi" / "shot.html", "from an earlier build");
    ASSERT_EQ(Copy(), 0);
    // Only the page has to be gone; an empty pi folder may remain.
    EXPECT_FALSE(fs::exists(plugin_ / "pi" / "shot.html"));
    EXPECT_EQ(ReadWholeFile(plugin_ / "Images" / "key@2x.png"), "picture");
}

// Unlike the pi folder and manifest.linux.json, manifest.json is required, and its absence has to
// show in the exit status.
TEST_F(CopyPluginFiles, FailsTheBuildWhenTheManifestIsMissing) {
    fs::remove(source_ / "manifest.json");
    EXPECT_NE(Copy(), 0);
}

TEST_F(CopyPluginFiles, CopiesTheLinuxOverrideAndRemovesItWhenItsSourceIsGone) {
    // SetUp does not write this file, so the other tests cover the case where there is no
    // override.
    Write(source_ / "manifest.linux.json", "{\"CodePathLin\": \"program\"}");
    ASSERT_EQ(Copy(), 0);
    EXPECT_EQ(ReadWholeFile(plugin_ / "manifest.linux.json"), "{\"CodePathLin\": \"program\"}");

    // A stale override would make a Linux host start what the manifest no longer names.
    fs::remove(source_ / "manifest.linux.json");
    // The second run works on the folder the first one filled, so the override it has to remove is
    // one the script itself put there.
    ASSERT_EQ(Copy(), 0);
    EXPECT_FALSE(fs::exists(plugin_ / "manifest.linux.json"));
    EXPECT_EQ(ReadWholeFile(plugin_ / "manifest.json"), "{\"Name\": \"new\"}");
}
