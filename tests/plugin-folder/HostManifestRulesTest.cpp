// The offline copy of the host's manifest validator, on a small folder: it
// accepts a complete manifest and names each fault the host would refuse,
// above all a member the host does not define.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "HostManifestRules.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Gives each test its own temporary folder, so the path checks run against real files, and two
// helpers that vary an acceptable manifest by a patch.
class HostManifestRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorlane-rules-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a mutable buffer, and `pattern`
        // holds the created path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // One image is a .png and the other a .svg, so both accepted suffixes are in use.
        for (const char* file :
             {"icon.png", "key.svg", "page.html", "program.exe", "program", "layouts/dial.json"}) {
            fs::create_directories((folder / file).parent_path());
            // The checks ask only whether a file exists, so its content does not matter.
            std::ofstream(folder / file) << "x";
        }
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up there instead of throwing out
        // of TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    /// A complete manifest with `changes` merged into it (null removes a member).
    std::vector<std::string> Check(const json& changes) const {
        // In these initializer lists, pairs that start with a string become an object, and one
        // more pair of braces around them makes an array. That is why "Actions", "States" and "OS"
        // carry an extra level.
        json manifest = {{"$schema", "https://example.invalid/manifest.json"},
                         {"Actions",
                          {{{"UUID", "net.example.plugin.key"},
                            {"Name", "Key"},
                            {"Icon", "icon"},
                            {"Tooltip", "Does it"},
                            {"PropertyInspectorPath", "page.html"},
                            {"SupportedInMultiActions", true},
                            {"UserTitleEnabled", false},
                            {"DisableAutomaticStates", true},
                            {"Controllers", {"Keypad", "Encoder"}},
                            {"Encoder",
                             {{"layout", "layouts/dial.json"},
                              {"TriggerDescription", {{"Rotate", "Browse"}, {"Push", "Take"}}}}},
                            {"States",
                             {{{"Image", "key"}, {"TitleAlignment", "bottom"}, {"ShowTitle", true}},
                              {{"Image", "icon"}, {"FontSize", 12}}}}}}},
                         {"ApplicationsToMonitor", {{"windows", {"App.exe"}}}},
                         {"Author", "Someone"},
                         {"Category", "Things"},
                         {"CategoryIcon", "icon"},
                         {"CodePath", "program.exe"},
                         {"CodePathWin", "program.exe"},
                         {"Description", "Does things"},
                         {"Icon", "icon"},
                         {"Name", "Plugin"},
                         {"OS", {{{"Platform", "windows"}, {"MinimumVersion", "10"}}}},
                         {"SDKVersion", 3},
                         {"Software", {{"MinimumVersion", "6.9"}}},
                         {"UUID", "net.example.plugin"},
                         {"Version", "1.0.0.0"}};
        // A merge patch goes into objects member by member but replaces arrays whole. A case that
        // alters one entry of "OS" must therefore spell out the complete entry.
        manifest.merge_patch(changes);
        // Uses the rules file of the source tree, not a made-up one, so an edit to that file can
        // change the results expected here.
        return CheckManifestAgainstHostRules(LoadHostManifestRules(), manifest, folder);
    }

    /// The one action of the manifest with `changes` merged into it.
    std::vector<std::string> CheckAction(const json& changes) const {
        // Starts from just four members, so a test sees only the faults its own change brings.
        json action = {{"UUID", "net.example.plugin.key"},
                       {"Name", "Key"},
                       {"Icon", "icon"},
                       {"States", {{{"Image", "key"}}}}};
        action.merge_patch(changes);
        // The new array takes the place of the full action, which is why the places reported begin
        // with "Actions[0]".
        return Check({{"Actions", {action}}});
    }

    fs::path folder;
};

using Faults = std::vector<std::string>;

// Covers the full manifest, the short action, and a layout starting with "$", for which the folder
// holds no file.
TEST_F(HostManifestRules, AcceptsACompleteManifestWhosePathsNameFiles) {
    EXPECT_EQ(Check(json::object()), Faults());
    EXPECT_EQ(CheckAction(json::object()), Faults());
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "$B1"}}}}), Faults()) << "a built-in layout";
}

TEST_F(HostManifestRules, RefusesMembersTheHostDoesNotDefine) {
    // The lists are compared whole, so each case also proves that the change causes no second
    // fault. "program" does exist in the folder: CodePathLin is refused for its name, not its
    // path.
    const struct {
        json changes;
        Faults faults;
    } cases[] = {
        {{{"CodePathLin", "program"}}, {"manifest: must not contain property: CodePathLin"}},
        {{{"Software", {{"MinimumVersion", "6.9"}, {"Maximum", "7"}}}},
         {"Software: must not contain property: Maximum"}},
        {{{"OS", {{{"Platform", "windows"}, {"MinimumVersion", "10"}, {"Arch", "x64"}}}}},
         {"OS[0]: must not contain property: Arch"}},
        {{{"ApplicationsToMonitor", {{"linux", {"app"}}}}},
         {"ApplicationsToMonitor: must not contain property: linux"}},
    };
    for (const auto& test : cases) {
        // Printing the patch tells which case of the loop failed.
        EXPECT_EQ(Check(test.changes), test.faults) << test.changes;
    }
    // The same refusal at growing depth: in an action, in an item of its "States", and in an
    // object two levels below the action.
    EXPECT_EQ(CheckAction({{"Multiplier", 2}}),
              Faults({"Actions[0]: must not contain property: Multiplier"}));
    EXPECT_EQ(CheckAction({{"States", {{{"Image", "key"}, {"Colour", "red"}}}}}),
              Faults({"Actions[0].States[0]: must not contain property: Colour"}));
    EXPECT_EQ(CheckAction({{"Encoder", {{"TriggerDescription", {{"Spin", "x"}}}}}}),
              Faults({"Actions[0].Encoder.TriggerDescription: must not contain property: Spin"}));
}

TEST_F(HostManifestRules, RefusesMissingMembersAndValuesOfTheWrongKind) {
    // Each change breaks one rule, save the first, which removes two members and expects them in
    // the order the rules list them. "1.0.0.0.0" has five parts where four are allowed, "6.9.1"
    // three where two are, and "net.Example" fails on its capital letter.
    const struct {
        json changes;
        Faults faults;
    } cases[] = {
        {{{"CodePath", nullptr}, {"UUID", nullptr}},
         {"manifest: requires property: CodePath", "manifest: requires property: UUID"}},
        {{{"SDKVersion", "3"}}, {"SDKVersion: must be integer"}},
        {{{"SDKVersion", 4}}, {"SDKVersion: must be one of [2,3]"}},
        {{{"Version", "1.0.0.0.0"}}, {"Version: is not a valid version: \"1.0.0.0.0\""}},
        {{{"Software", {{"MinimumVersion", "6.9.1"}}}},
         {"Software.MinimumVersion: is not a valid minimumVersion: \"6.9.1\""}},
        {{{"UUID", "net.Example"}}, {"UUID: is not a valid identifier: \"net.Example\""}},
        {{{"OS", {{{"Platform", "linux"}, {"MinimumVersion", "1"}}}}},
         {"OS[0].Platform: must be one of [\"mac\",\"windows\"]"}},
        {{{"OS", json::array()}}, {"OS: must have at least 1 items"}},
        {{{"Actions", "key"}}, {"Actions: must be array"}},
        {{{"Icon", 3}}, {"Icon: must be string"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Check(test.changes), test.faults) << test.changes;
    }
    // Three states against a limit of two give one fault for the array; the items are still
    // walked, and each is acceptable.
    EXPECT_EQ(
        CheckAction({{"States", {{{"Image", "key"}}, {{"Image", "key"}}, {{"Image", "key"}}}}}),
        Faults({"Actions[0].States: must have at most 2 items"}));
    // Types are not converted: a string is no boolean, whatever it says.
    EXPECT_EQ(CheckAction({{"SupportedInMultiActions", "yes"}}),
              Faults({"Actions[0].SupportedInMultiActions: must be boolean"}));
    EXPECT_EQ(CheckAction({{"Controllers", {"Keypad", "Keypad"}}}),
              Faults({"Actions[0].Controllers: must not repeat an item"}));
    // The patch replaces the array, so the state loses its "Image" as well. The missing member
    // comes first because Object looks for those before it checks values.
    EXPECT_EQ(CheckAction({{"States", {{{"TitleAlignment", "left"}}}}}),
              Faults({"Actions[0].States[0]: requires property: Image",
                      "Actions[0].States[0].TitleAlignment: must be one of "
                      "[\"top\",\"middle\",\"bottom\"]"}));
}

TEST_F(HostManifestRules, EveryPathMustNameAFileInTheFolder) {
    // "layouts" exists but is a directory, so it names no file. The absolute path is built from
    // the temporary directory because that place differs between machines. "../program.exe" gives
    // one fault only, since a refused path is not looked up.
    const struct {
        json changes;
        Faults faults;
    } cases[] = {
        {{{"CodePath", "missing.exe"}}, {"CodePath: names no file: \"missing.exe\""}},
        {{{"CodePath", "layouts"}}, {"CodePath: names no file: \"layouts\""}},
        {{{"CodePathWin", "../program.exe"}},
         {"CodePathWin: must be a relative path inside the plugin folder: \"../program.exe\""}},
        {{{"CodePathWin", (fs::temp_directory_path() / "x").string()}},
         {"CodePathWin: must be a relative path inside the plugin folder: \"" +
          (fs::temp_directory_path() / "x").string() + "\""}},
        {{{"Icon", "icon.png"}}, {"Icon: must name the image without its extension: \"icon.png\""}},
        {{{"CategoryIcon", "missing"}}, {"CategoryIcon: names no .png or .svg file: \"missing\""}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Check(test.changes), test.faults) << test.changes;
    }
    // Paths inside an action are resolved against the plugin folder too, and the fault carries the
    // full place. The missing image was sought under both suffixes.
    EXPECT_EQ(CheckAction({{"PropertyInspectorPath", "pages/missing.html"}}),
              Faults({"Actions[0].PropertyInspectorPath: names no file: \"pages/missing.html\""}));
    EXPECT_EQ(CheckAction({{"States", {{{"Image", "missing"}}}}}),
              Faults({"Actions[0].States[0].Image: names no .png or .svg file: \"missing\""}));
    // Without a leading "$" a layout is an ordinary file path, unlike "$B1" in the first test.
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "layouts/missing.json"}}}}),
              Faults({"Actions[0].Encoder.layout: names no file: \"layouts/missing.json\""}));
}

}  // namespace
