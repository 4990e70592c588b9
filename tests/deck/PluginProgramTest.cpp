// How a Linux host chooses the program of a plugin folder: manifest.linux.json
// merged over manifest.json as a JSON merge patch, then the merged "OS" decides
// between the Linux program (natively) and the Windows one (under Wine).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PluginManifest.h"
#include "PluginProgram.h"

namespace {

using nlohmann::json;
using Runner = PluginProgram::Runner;

// One entry of an OS list, not the list itself, which is why the cases wrap it in braces.
// MinimumVersion has no part in the choice.
const json kWindowsOnly = {{"Platform", "windows"}, {"MinimumVersion", "10"}};
// Kept apart from the windows entry so that a case can list either platform or both.
const json kLinux = {{"Platform", "linux"}};

// Each case checks three results: how the program is run, its path, and the manifest member that
// the path came from. The last one tells apart cases where two members hold the same path, as in
// the shipped manifest.
TEST(PluginProgramTest, TheMergedOsChoosesTheProgramAndTheWayToRunIt) {
    // The folder this repository ships: manifest.json for the host's validator,
    // manifest.linux.json for a Linux host.
    const json shipped = {{"OS", {kWindowsOnly}},
                          {"CodePath", "vorlane-keys.exe"},
                          {"CodePathWin", "vorlane-keys.exe"}};
    // The list names both platforms and linux decides, so CodePathLin is taken although the merge
    // leaves CodePath and CodePathWin in place.
    const json shippedOverride = {{"OS", {kWindowsOnly, kLinux}}, {"CodePathLin", "vorlane-keys"}};
    const struct {
        const char* what;
        json manifest;
        // A null value means that there is no override file. It must not be applied as a patch,
        // since a merge patch that is not an object replaces the whole document.
        json linuxOverride;
        // The merged OS list separates native from Wine, not the file ending: "p.exe" runs
        // natively once the list names linux alone. A ".js" path is the exception and goes to
        // Node.js.
        Runner runner;
        const char* path;
        // For linux the order is CodePathLin, then CodePath; for windows it is CodePath, then
        // CodePathWin. An empty string counts as absent, so the next member in the order is tried.
        const char* member;
    } cases[] = {
        {"the shipped folder", shipped, shippedOverride, Runner::Native, "vorlane-keys",
         "CodePathLin"},
        {"the shipped folder without its override", shipped, nullptr, Runner::Wine,
         "vorlane-keys.exe", "CodePath"},
        {"linux without CodePathLin takes CodePath",
         {{"OS", {kLinux}}, {"CodePath", "p"}},
         nullptr,
         Runner::Native,
         "p",
         "CodePath"},
        {"linux prefers CodePathLin",
         {{"OS", {kLinux}}, {"CodePath", "p"}, {"CodePathLin", "l"}},
         nullptr,
         Runner::Native,
         "l",
         "CodePathLin"},
        {"an empty CodePathLin is no program",
         {{"OS", {kLinux}}, {"CodePath", "p"}, {"CodePathLin", ""}},
         nullptr,
         Runner::Native,
         "p",
         "CodePath"},
        {"windows prefers CodePath",
         {{"OS", {kWindowsOnly}},
          {"CodePath", "p.exe"},
          {"CodePathWin", "w.exe"},
          {"CodePathLin", "l"}},
         nullptr,
         Runner::Wine,
         "p.exe",
         "CodePath"},
        {"windows without CodePath takes CodePathWin",
         {{"OS", {kWindowsOnly}}, {"CodePathWin", "w.exe"}},
         nullptr,
         Runner::Wine,
         "w.exe",
         "CodePathWin"},
        {"a CodePathLin without linux in OS is not used",
         {{"OS", {kWindowsOnly}}, {"CodePathWin", "w.exe"}, {"CodePathLin", "l"}},
         nullptr,
         Runner::Wine,
         "w.exe",
         "CodePathWin"},
        {"windows and mac, no linux",
         {{"OS", {kWindowsOnly, {{"Platform", "mac"}}}}, {"CodePath", "p.exe"}},
         nullptr,
         Runner::Wine,
         "p.exe",
         "CodePath"},
        // A merge patch replaces arrays whole: an override that lists only linux
        // leaves windows out, and one that removes a member with null removes it.
        {"the override replaces OS whole",
         {{"OS", {kWindowsOnly}}, {"CodePath", "p.exe"}},
         {{"OS", {kLinux}}},
         Runner::Native,
         "p.exe",
         "CodePath"},
        {"the override removes CodePath with null",
         {{"OS", {kWindowsOnly}}, {"CodePath", "p.exe"}, {"CodePathWin", "w.exe"}},
         {{"CodePath", nullptr}},
         Runner::Wine,
         "w.exe",
         "CodePathWin"},
        {"an override without OS keeps the manifest's",
         {{"OS", {kWindowsOnly}}, {"CodePath", "p.exe"}},
         {{"CodePathLin", "l"}},
         Runner::Wine,
         "p.exe",
         "CodePath"},
        {"a program in JavaScript runs with Node.js",
         {{"OS", {kWindowsOnly}}, {"CodePath", "bin/plugin.js"}},
         nullptr,
         Runner::NodeJs,
         "bin/plugin.js",
         "CodePath"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Both documents go in as parsed JSON, so no folder or program file is needed here.
        // Whether the file exists is checked when a folder is loaded.
        const PluginProgram program = ChooseLinuxProgram(test.manifest, test.linuxOverride);
        EXPECT_EQ(program.runner, test.runner);
        EXPECT_EQ(program.path, test.path);
        EXPECT_EQ(program.member, test.member);
    }
}

TEST(PluginProgramTest, TheReasonSaysWhatWasReadAndWhatItChose) {
    // With an override the reason speaks of the merged documents, because the "linux" it reports
    // stands in manifest.linux.json and a reader of manifest.json would not find it there.
    EXPECT_EQ(ChooseLinuxProgram({{"OS", {kWindowsOnly}}, {"CodePath", "p.exe"}},
                                 {{"OS", {kLinux}}, {"CodePathLin", "p"}})
                  .reason,
              "the OS of manifest.json with manifest.linux.json merged over it lists \"linux\", "
              "so the host runs CodePathLin natively");
    // Without an override manifest.json alone is named, and the reason adds that linux is missing,
    // which explains why Wine is used.
    EXPECT_EQ(ChooseLinuxProgram({{"OS", {kWindowsOnly}}, {"CodePath", "p.exe"}}, nullptr).reason,
              "the OS of manifest.json lists \"windows\" but not \"linux\", so the host runs "
              "CodePath under Wine");
    // These words complete the sentence "the host runs CodePath ...", so they have to read well at
    // its end.
    EXPECT_EQ(RunnerWords(Runner::Native), "natively");
    EXPECT_EQ(RunnerWords(Runner::Wine), "under Wine");
    EXPECT_EQ(RunnerWords(Runner::NodeJs), "with Node.js");
}

TEST(PluginProgramTest, AManifestThatLeavesNothingToRunIsRefused) {
    // An OS that is absent, not an array or without a usable platform ends in the same message.
    // Once a platform is chosen there is no falling back to the other one's program: linux with
    // just CodePathWin is refused, and so is windows with just CodePathLin. A path that is a
    // number counts as no program.
    const struct {
        const char* what;
        json manifest;
        const char* message;
    } cases[] = {
        {"no OS", {{"CodePath", "p"}}, "lists neither \"linux\" nor \"windows\""},
        {"OS not an array", {{"OS", "linux"}, {"CodePath", "p"}}, "lists neither"},
        {"only mac", {{"OS", {{{"Platform", "mac"}}}}, {"CodePath", "p"}}, "lists neither"},
        {"linux without a program",
         {{"OS", {kLinux}}, {"CodePathWin", "w.exe"}},
         "lists \"linux\" but neither CodePathLin nor CodePath names a program"},
        {"windows without a program",
         {{"OS", {kWindowsOnly}}, {"CodePathLin", "l"}},
         "lists \"windows\" but neither CodePath nor CodePathWin names a program"},
        {"a program named by a number",
         {{"OS", {kWindowsOnly}}, {"CodePath", 7}},
         "neither CodePath nor CodePathWin"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        try {
            ChooseLinuxProgram(test.manifest, nullptr);
            ADD_FAILURE() << "a program was chosen";
        } catch (const ManifestError& error) {
            // The text is searched for anywhere in the message, since each case gives just the
            // part that tells it apart.
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
