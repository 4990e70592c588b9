// What the deck reads from a plugin folder's manifest.json: the plugin's
// identity, the program to start, the monitored applications and the
// actions, and the errors that name what is wrong with a manifest.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "DeckProcess.h"
#include "PluginManifest.h"

namespace {

using nlohmann::json;

/// A manifest with `changes` merged into the smallest valid one.
std::string Manifest(const json& changes) {
    // The triple braces matter to nlohmann::json: the inner pair makes an object with one member,
    // and the braces around it make a list holding that object, so OS and Actions come out as
    // arrays of one object each.
    json manifest = {{"CodePath", "plugin.js"},
                     {"OS", {{{"Platform", "windows"}}}},
                     {"Actions", {{{"UUID", "net.example.a"}}}}};
    // A merge patch replaces arrays whole and removes members given as null, so a test that passes
    // its own "OS" gets exactly that list, not one appended to the windows entry. Passing
    // json::object() changes nothing.
    manifest.merge_patch(changes);
    return manifest.dump();
}

// The folder is kept as it was given, trailing slashes included, while the identity is taken from
// its last component without the ".sdPlugin" ending: "/x/net.example.sdPlugin//" gives
// "net.example".
TEST(PluginManifestTest, TheSmallestManifestGivesAPluginWithDefaults) {
    const PluginManifest manifest =
        ParsePluginManifest(Manifest(json::object()), "/x/net.example.sdPlugin//");
    EXPECT_EQ(manifest.folder, "/x/net.example.sdPlugin//");
    EXPECT_EQ(manifest.uuid, "net.example");
    EXPECT_EQ(manifest.program.path, "plugin.js");
    // The ".js" ending selects Node.js even though the OS list names windows, which would mean
    // Wine for an ".exe".
    EXPECT_EQ(manifest.program.runner, PluginProgram::Runner::NodeJs);
    EXPECT_EQ(manifest.name, "");
    EXPECT_TRUE(manifest.monitoredApplications.empty());
    // This must be an ASSERT: with an empty list the next line would take a reference to an
    // element that does not exist.
    ASSERT_EQ(manifest.actions.size(), 1u);
    const ManifestAction& action = manifest.actions[0];
    // The action has no Name, so its UUID stands in for it.
    EXPECT_EQ(action.name, "net.example.a");
    EXPECT_EQ(action.titleAlignment, "middle");
    EXPECT_EQ(action.propertyInspectorPath, "");
    EXPECT_EQ(action.stateImage, "");
    // The addresses are compared, not the contents: FindAction returns a pointer into
    // manifest.actions, which is good for as long as that vector lives unchanged. The lookup is
    // case-sensitive and gives nullptr for an unknown UUID.
    EXPECT_EQ(manifest.FindAction("net.example.a"), &action);
    EXPECT_EQ(manifest.FindAction("net.example.A"), nullptr);

    // A folder without the ending keeps its name, and one named just ".sdPlugin" keeps it too,
    // because removing the ending would leave an empty identity.
    for (const auto& [folder, uuid] :
         {std::pair{"/x/plain-folder", "plain-folder"}, std::pair{"/x/.sdPlugin", ".sdPlugin"},
          std::pair{"relative.sdPlugin", "relative"}}) {
        EXPECT_EQ(ParsePluginManifest(Manifest(json::object()), folder).uuid, uuid) << folder;
    }
}

TEST(PluginManifestTest, TheLinuxOverrideIsMergedBeforeTheProgramIsChosen) {
    // CodePath stays in place after the merge below, so the test shows that the Linux program wins
    // over a Windows one that is still named.
    const std::string manifest =
        Manifest({{"CodePath", "program.exe"}, {"OS", {{{"Platform", "windows"}}}}});
    // The override repeats the windows entry because its OS list replaces the manifest's. With
    // both platforms listed, linux takes precedence and CodePathLin becomes the program.
    const std::string override = json({{"OS", {{{"Platform", "windows"}}, {{"Platform", "linux"}}}},
                                       {"CodePathLin", "program"}})
                                     .dump();
    EXPECT_EQ(ParsePluginManifest(manifest, "/p").program.path, "program.exe");
    const PluginProgram chosen = ParsePluginManifest(manifest, "/p", override).program;
    EXPECT_EQ(chosen.path, "program");
    EXPECT_EQ(chosen.runner, PluginProgram::Runner::Native);
}

TEST(PluginManifestTest, TheWindowsApplicationsAreMonitoredElseTheMacOnes) {
    // The mac list is used when the windows one yields no names, be it empty or a plain string
    // instead of a list. Inside a list, empty strings and values that are not strings are skipped,
    // so {"", 3, "Vorlane.exe", "Other.exe"} gives two names. A linux list is not consulted, and a
    // value that is not an object gives no applications rather than an error.
    const struct {
        json monitor;
        std::vector<std::string> applications;
    } cases[] = {
        {{{"windows", {"Vorlane.exe"}}, {"mac", {"com.vorlane"}}}, {"Vorlane.exe"}},
        {{{"windows", json::array()}, {"mac", {"com.vorlane"}}}, {"com.vorlane"}},
        {{{"windows", {"", 3, "Vorlane.exe", "Other.exe"}}}, {"Vorlane.exe", "Other.exe"}},
        {{{"windows", "Vorlane.exe"}, {"mac", {"com.vorlane"}}}, {"com.vorlane"}},
        {{{"linux", {"vorlane"}}}, {}},
        {json::array({"Vorlane.exe"}), {}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ParsePluginManifest(Manifest({{"ApplicationsToMonitor", test.monitor}}), "/p")
                      .monitoredApplications,
                  test.applications)
            << test.monitor;
    }
}

TEST(PluginManifestTest, ActionsTakeTheirOwnSettingsPageElseThePlugins) {
    // The three actions cover three levels of detail: "a" sets everything itself, "b" leaves out
    // its settings page, and "c" has a state that is not an object. The list keeps the manifest's
    // order, which the indices below rely on.
    const PluginManifest manifest = ParsePluginManifest(
        json({{"CodePath", "p"},
              {"OS", {{{"Platform", "linux"}}}},
              {"Name", "Plugin"},
              {"Version", "1.2"},
              {"Author", "Someone"},
              {"Icon", "icon"},
              {"PropertyInspectorPath", "common.html"},
              {"Actions",
               {{{"UUID", "a"},
                 {"Name", "A"},
                 {"Tooltip", "tip"},
                 {"Icon", "a-icon"},
                 {"PropertyInspectorPath", "a.html"},
                 {"States", {{{"Image", "a-state"}, {"TitleAlignment", "top"}}, {{"Image", "x"}}}}},
                {{"UUID", "b"}, {"States", {{{"TitleAlignment", "left"}}}}},
                {{"UUID", "c"}, {"States", {"not an object"}}}}}})
            .dump(),
        "/p");
    EXPECT_EQ(manifest.name, "Plugin");
    EXPECT_EQ(manifest.version, "1.2");
    EXPECT_EQ(manifest.author, "Someone");
    EXPECT_EQ(manifest.icon, "icon");
    ASSERT_EQ(manifest.actions.size(), 3u);
    const ManifestAction& a = manifest.actions[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.tooltip, "tip");
    EXPECT_EQ(a.icon, "a-icon");
    EXPECT_EQ(a.propertyInspectorPath, "a.html");
    // The first state supplies the image and the alignment; the second one's "x" is ignored.
    EXPECT_EQ(a.stateImage, "a-state");
    EXPECT_EQ(a.titleAlignment, "top");
    EXPECT_EQ(manifest.actions[1].propertyInspectorPath, "common.html");
    // Action "b" asks for "left", which is not taken over: the alignment falls back to the default
    // "middle" without refusing the manifest.
    EXPECT_EQ(manifest.actions[1].titleAlignment, "middle");
    // A state that is not an object counts as no state, so the image stays empty and the action is
    // still accepted.
    EXPECT_EQ(manifest.actions[2].stateImage, "");
}

TEST(PluginManifestTest, AManifestTheDeckCannotUseIsRefusedWithTheReason) {
    // A fragment without a trailing comma, spliced into the raw texts below. They are raw so that
    // they can also hold broken JSON, which Manifest() cannot produce.
    const std::string os = R"("OS": [{"Platform": "linux"}])";
    std::string deep = R"({"CodePath": "p", )" + os + R"(, "Actions": [{"UUID": "a"}], "x": )";
    // The enclosing object is level 1, so 128 brackets reach level 129, one beyond the limit. The
    // brackets are left open, yet the expected error is the depth and not invalid JSON, so the
    // depth must be noticed before the end of the text is.
    for (int level = 0; level < 128; ++level) deep += "[";
    const struct {
        const char* what;
        std::string text;
        // Empty means there is no manifest.linux.json. The two cases with a bad override use a
        // manifest without OS, and the error must still name the override: it is checked before a
        // program is chosen.
        std::optional<std::string> linuxOverride;
        const char* reason;
    } cases[] = {
        {"not JSON", "{", {}, "manifest.json in /p is not valid JSON: "},
        {"not an object", "[]", {}, "manifest.json in /p is not a JSON object"},
        {"no program",
         R"({)" + os + R"(, "Actions": [{"UUID": "a"}]})",
         {},
         "the plugin in /p cannot run here: the OS of manifest.json lists \"linux\" but "
         "neither CodePathLin nor CodePath names a program"},
        {"no platform",
         R"({"CodePath": "p", "Actions": [{"UUID": "a"}]})",
         {},
         "the plugin in /p cannot run here: the OS of manifest.json lists neither"},
        {"an override that is not JSON", R"({"CodePath": "p", "Actions": [{"UUID": "a"}]})", "{",
         "manifest.linux.json in /p is not valid JSON: "},
        {"an override that is not an object", R"({"CodePath": "p", "Actions": [{"UUID": "a"}]})",
         "[]", "manifest.linux.json in /p is not a JSON object"},
        {"no actions",
         R"({"CodePath": "p", )" + os + "}",
         {},
         "manifest.json in /p lists no Actions"},
        {"an empty action list",
         R"({"CodePath": "p", )" + os + R"(, "Actions": []})",
         {},
         "manifest.json in /p lists no Actions"},
        {"an action that is no object",
         R"({"CodePath": "p", )" + os + R"(, "Actions": ["a"]})",
         {},
         "manifest.json in /p has an action that is not an object"},
        {"an action without identifier",
         R"({"CodePath": "p", )" + os + R"(, "Actions": [{"Name": "A"}]})",
         {},
         "manifest.json in /p has an action without UUID"},
        {"an action listed twice",
         R"({"CodePath": "p", )" + os + R"(, "Actions": [{"UUID": "a"}, {"UUID": "a"}]})",
         {},
         "manifest.json in /p lists the action a twice"},
        {"nested too deep", deep, {}, "manifest.json in /p nests deeper than 128 levels"},
    };
    for (const auto& test : cases) {
        try {
            ParsePluginManifest(test.text, "/p", test.linuxOverride);
            // Reached when nothing was thrown. It records the failure and lets the loop go on to
            // the remaining cases.
            ADD_FAILURE() << test.what << ": accepted";
        } catch (const ManifestError& error) {
            // rfind with position 0 tests for a prefix. The reasons for invalid JSON end where the
            // parser's own wording begins, so that wording is free to differ.
            EXPECT_EQ(std::string(error.what()).rfind(test.reason, 0), 0u)
                << test.what << ": " << error.what();
        }
    }
}

TEST(PluginManifestTest, AFolderIsReadOnlyWithAManifestOfSensibleSize) {
    TemporaryFolder folder;
    try {
        LoadPluginManifest(folder.Path());
        ADD_FAILURE() << "a folder without manifest was read";
    } catch (const ManifestError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot read " + folder.Path() + "/manifest.json");
    }

    // The description alone fills 1 MiB (1024 * 1024 bytes); the JSON around it takes the file
    // just over the limit.
    WriteFile(folder / "manifest.json", Manifest({{"Description", std::string(1024 * 1024, 'x')}}));
    try {
        LoadPluginManifest(folder.Path());
        ADD_FAILURE() << "a manifest beyond 1 MiB was read";
    } catch (const ManifestError& error) {
        EXPECT_EQ(std::string(error.what()), folder.Path() + "/manifest.json is larger than 1 MiB");
    }

    // Loading also checks that the chosen program is a file in the folder, so plugin.js has to
    // exist before the last load can succeed. An empty file is enough, since its content is not
    // examined.
    WriteFile(folder / "plugin.js", "");
    WriteFile(folder / "manifest.json", Manifest({{"Name", "Small"}}));
    EXPECT_EQ(LoadPluginManifest(folder.Path()).name, "Small");
}

TEST(PluginManifestTest, AFolderWithoutTheChosenProgramIsRefusedNamingIt) {
    TemporaryFolder folder;
    WriteFile(folder / "manifest.json", Manifest({{"CodePath", "program.exe"}}));
    // The program has to be there for this first load; it stays in the folder afterwards so that
    // the refusal below cannot be put down to a missing Windows program.
    WriteFile(folder / "program.exe", "MZ");
    EXPECT_EQ(LoadPluginManifest(folder.Path()).program.runner, PluginProgram::Runner::Wine);

    // The override chooses a Linux program the folder lacks: the Windows one is no excuse.
    WriteFile(folder / "manifest.linux.json",
              R"({"OS": [{"Platform": "linux"}], "CodePathLin": "bin/program"})");
    try {
        LoadPluginManifest(folder.Path());
        ADD_FAILURE() << "a folder without its Linux program was accepted";
    } catch (const ManifestError& error) {
        // The whole message is compared, because it has to tell the plugin's author which member
        // named the program and why that member was chosen.
        EXPECT_EQ(std::string(error.what()),
                  "the plugin in " + folder.Path() +
                      " cannot run here: CodePathLin names \"bin/program\", which is not a file "
                      "in the folder (the OS of manifest.json with manifest.linux.json merged "
                      "over it lists \"linux\", so the host runs CodePathLin natively)");
    }
    std::filesystem::create_directories(folder / "bin/program");
    EXPECT_THROW(LoadPluginManifest(folder.Path()), ManifestError) << "a folder is no program";
    // The directory has to go before a file can take the same name. Its parent "bin" stays.
    std::filesystem::remove(folder / "bin/program");
    WriteFile(folder / "bin/program", "");
    EXPECT_EQ(LoadPluginManifest(folder.Path()).program.path, "bin/program");

    // A broken override is an error even though manifest.json and program.exe could be used
    // without it. The host does not quietly fall back to Wine.
    WriteFile(folder / "manifest.linux.json", "{\"OS\": ");
    EXPECT_THROW(LoadPluginManifest(folder.Path()), ManifestError);
}

}  // namespace
