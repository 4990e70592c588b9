// Checks of the plugin folder as the build lays it out: what the host reads
// (manifest.json and the pictures it names) and what the program reads (the
// 46 key pictures, loaded by name from Images/).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "HostManifestRules.h"
#include "PngFile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kFolder = build_paths::PluginFolder();
const fs::path kSourceFolder = fs::path(build_paths::SourceFolder()) / "plugin-folder";

// The program loads exactly these names, relative to the plugin folder.
const std::vector<std::string> kKeyPictures = [] {
    std::vector<std::string> names;
    for (int layer = 1; layer <= 5; ++layer) {
        names.push_back("unmappedLayer" + std::to_string(layer));
    }
    for (const char* stem : {"clearLayer", "layer"}) {
        for (int layer = 1; layer <= 5; ++layer) {
            for (const char* state : {"", "Preview", "Live"}) {
                names.push_back(stem + std::to_string(layer) + state);
            }
        }
    }
    for (const char* toggle : {"broadcastImage", "recordImage", "autoLiveImage"}) {
        names.push_back(toggle);
        names.push_back(std::string(toggle) + "OFF");
    }
    for (const char* tally : {"goImageReady", "multishotImagePreview", "multishotImageLive",
                              "goImage", "multishotImage"}) {
        names.push_back(tally);
    }
    for (auto& name : names) {
        name = "Images/" + name + "@2x.png";
    }
    return names;
}();

const std::vector<std::string> kActions = {
    "net.nimbrel.vorlane.shot",     "net.nimbrel.vorlane.multishot",
    "net.nimbrel.vorlane.go",       "net.nimbrel.vorlane.broadcast",
    "net.nimbrel.vorlane.record",   "net.nimbrel.vorlane.autolive",
    "net.nimbrel.vorlane.layerdial"};

json ReadManifest() {
    return json::parse(ReadWholeFile(kFolder / "manifest.json"));
}

// Checks that the file is a sound PNG of the given size; returns the failure.
std::string PngProblem(const fs::path& path, std::uint32_t size) {
    if (!fs::is_regular_file(path)) {
        return path.string() + " is missing";
    }
    const PngFile png = InspectPng(ReadWholeFile(path));
    if (!png.valid) {
        return path.string() + ": " + png.problem;
    }
    if (png.width != size || png.height != size) {
        return path.string() + " is " + std::to_string(png.width) + "x" +
               std::to_string(png.height) + ", expected " + std::to_string(size) + "x" +
               std::to_string(size);
    }
    return {};
}

std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

}  // namespace

TEST(PluginFolder, HoldsTheFortySixKeyPicturesAt144Pixels) {
    ASSERT_EQ(kKeyPictures.size(), 46u);
    for (const auto& name : kKeyPictures) {
        EXPECT_EQ(PngProblem(kFolder / name, 144), "");
    }
}

TEST(PluginFolder, EveryFileInImagesIsASoundPng) {
    const auto files = FilesUnder(kFolder / "Images");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        EXPECT_EQ(path.extension(), ".png") << path;
        const PngFile png = InspectPng(ReadWholeFile(path));
        EXPECT_TRUE(png.valid) << path << ": " << png.problem;
    }
}

TEST(PluginFolder, NoTwoImagesShareTheSameBytes) {
    std::map<std::string, fs::path> firstWithContent;
    for (const auto& path : FilesUnder(kFolder / "Images")) {
        auto [existing, inserted] = firstWithContent.emplace(ReadWholeFile(path), path);
        EXPECT_TRUE(inserted) << path << " has the same bytes as " << existing->second;
    }
}

TEST(PluginFolder, IsAnExactCopyOfTheSourceFiles) {
    // A stale copy would show the host last build's manifest or pictures.
    std::vector<fs::path> sources = FilesUnder(kSourceFolder / "Images");
    sources.push_back(kSourceFolder / "manifest.json");
    sources.push_back(kSourceFolder / "manifest.linux.json");
    if (fs::is_directory(kSourceFolder / "pi")) {
        for (const auto& page : FilesUnder(kSourceFolder / "pi")) {
            sources.push_back(page);
        }
    }
    for (const auto& source : sources) {
        const fs::path copy = kFolder / fs::relative(source, kSourceFolder);
        ASSERT_TRUE(fs::is_regular_file(copy)) << copy << " was not copied";
        EXPECT_TRUE(ReadWholeFile(source) == ReadWholeFile(copy))
            << copy << " differs from " << source;
    }
}

TEST(Manifest, HasThePluginFieldsTheHostRequires) {
    const json manifest = ReadManifest();
    // What the host's store takes since February 2026.
    EXPECT_EQ(manifest.value("SDKVersion", 0), 3);
    EXPECT_EQ(manifest["Software"].value("MinimumVersion", ""), "6.9");
    EXPECT_EQ(manifest.value("UUID", ""), "net.nimbrel.vorlane");
    // CodePath names the Windows program: a Linux host without the override runs it
    // under Wine.
    EXPECT_EQ(manifest.value("CodePath", ""), "vorlane-keys.exe");
    EXPECT_EQ(manifest.value("CodePathWin", ""), "vorlane-keys.exe");
    EXPECT_FALSE(manifest.contains("CodePathLin")) << "the host's validator refuses it";
    EXPECT_EQ(manifest.value("Version", ""), "1.0.0.0");
    for (const char* key : {"Name", "Author", "Description", "Category", "Icon", "CategoryIcon"}) {
        ASSERT_TRUE(manifest.contains(key) && manifest[key].is_string()) << key;
        EXPECT_FALSE(manifest[key].get<std::string>().empty()) << key;
    }
    EXPECT_FALSE(manifest.contains("URL"));

    std::map<std::string, std::string> minimumVersions;
    for (const auto& os : manifest.at("OS")) {
        minimumVersions[os.value("Platform", "")] = os.value("MinimumVersion", "");
    }
    // Only the platforms the folder carries a program for: there is no macOS build.
    EXPECT_EQ(minimumVersions, (std::map<std::string, std::string>{{"windows", "10"}}));

    const json& monitored = manifest.at("ApplicationsToMonitor");
    ASSERT_TRUE(monitored.contains("windows"));
    ASSERT_TRUE(monitored["windows"].is_array());
    EXPECT_EQ(monitored["windows"], json::array({"Vorlane.exe"}));
}

TEST(Manifest, TheLinuxOverrideAddsLinuxAndTheLinuxProgramOnly) {
    const json manifest = ReadManifest();
    const json linux = json::parse(ReadWholeFile(kFolder / "manifest.linux.json"));
    // A merge patch replaces arrays whole, so OS must keep the Windows entry.
    json expectedOs = manifest.at("OS");
    expectedOs.push_back({{"Platform", "linux"}});
    EXPECT_EQ(linux, json({{"OS", expectedOs}, {"CodePathLin", "vorlane-keys"}}));
    json merged = manifest;
    merged.merge_patch(linux);
    EXPECT_EQ(merged.value("CodePath", ""), "vorlane-keys.exe") << "left for Wine";
    EXPECT_EQ(merged.value("CodePathLin", ""), "vorlane-keys");
}

TEST(Manifest, DeclaresTheActionsWithTheirPages) {
    const json manifest = ReadManifest();
    const std::map<std::string, std::string> pages = {
        {"net.nimbrel.vorlane.shot", "pi/shot.html"},
        {"net.nimbrel.vorlane.multishot", "pi/multishot.html"},
        {"net.nimbrel.vorlane.broadcast", "pi/toggle.html"},
        {"net.nimbrel.vorlane.record", "pi/toggle.html"},
        {"net.nimbrel.vorlane.autolive", "pi/toggle.html"},
        {"net.nimbrel.vorlane.layerdial", "pi/layerdial.html"}};
    std::vector<std::string> declared;
    for (const auto& action : manifest.at("Actions")) {
        const std::string uuid = action.value("UUID", "");
        declared.push_back(uuid);
        SCOPED_TRACE(uuid);
        // The host files an action under the plugin whose identifier prefixes it.
        EXPECT_EQ(uuid.rfind(manifest.value("UUID", "?") + ".", 0), 0u);
        for (const char* key : {"Name", "Icon", "Tooltip"}) {
            ASSERT_TRUE(action.contains(key) && action[key].is_string()) << key;
            EXPECT_FALSE(action[key].get<std::string>().empty()) << key;
        }
        ASSERT_TRUE(action.contains("States") && action["States"].is_array());
        ASSERT_FALSE(action["States"].empty());
        for (const auto& state : action["States"]) {
            EXPECT_TRUE(state.contains("Image") && state["Image"].is_string());
        }
        // The plugin paints the toggle keys itself; a second state would make
        // the host flip the picture on every press as well.
        EXPECT_EQ(action["States"].size(), 1u);
        // Should one come, the host must leave the state to the plugin.
        if (action["States"].size() == 2) {
            EXPECT_EQ(action.value("DisableAutomaticStates", false), true);
        }
        // Said rather than left to the host's default: every key action works inside a
        // multi-action (the shot keys read their settings from its willAppear); a dial
        // action cannot be part of one, since a multi-action is a key.
        const bool dialOnly = action.value("Controllers", nlohmann::json::array()) ==
                              nlohmann::json::array({"Encoder"});
        ASSERT_TRUE(action.contains("SupportedInMultiActions"));
        EXPECT_EQ(action.value("SupportedInMultiActions", dialOnly), !dialOnly);
        // The plugin writes the shot keys' titles; a title the user typed would hide them.
        EXPECT_EQ(action.value("UserTitleEnabled", true), uuid != "net.nimbrel.vorlane.shot");
        const auto page = pages.find(uuid);
        if (page == pages.end()) {
            EXPECT_FALSE(action.contains("PropertyInspectorPath"));
        } else {
            EXPECT_EQ(action.value("PropertyInspectorPath", ""), page->second);
        }
    }
    EXPECT_EQ(declared, kActions);
}

TEST(Manifest, TheLayerDialIsADialWithItsLayoutFileInTheFolder) {
    const json manifest = ReadManifest();
    const json& dial = manifest.at("Actions").back();
    EXPECT_EQ(dial.at("Controllers"), json::array({"Encoder"}));
    const std::string layout = dial.at("Encoder").at("layout");
    EXPECT_EQ(layout, "layouts/layerdial.json");
    EXPECT_TRUE(ReadWholeFile(kSourceFolder / layout) == ReadWholeFile(kFolder / layout));
    // The plugin fills exactly these items of the strip.
    std::vector<std::string> keys;
    const json layoutFile = json::parse(ReadWholeFile(kFolder / layout));
    for (const auto& item : layoutFile.at("items")) {
        keys.push_back(item.at("key"));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"layer", "state", "preview", "live", "browse"}));
    for (const char* gesture : {"Rotate", "Push", "Touch"}) {
        EXPECT_TRUE(dial["Encoder"]["TriggerDescription"].contains(gesture)) << gesture;
    }
}

TEST(Manifest, EveryLayoutFileItNamesPassesTheHostsLayoutRules) {
    const json rules = LoadHostManifestRules();
    int checked = 0;
    const json manifest = ReadManifest();
    for (const auto& action : manifest.at("Actions")) {
        const std::string layout = action.value("Encoder", json::object()).value("layout", "");
        if (layout.empty() || layout[0] == '$') continue;
        SCOPED_TRACE(layout);
        ++checked;
        EXPECT_EQ(CheckLayoutAgainstHostRules(rules, json::parse(ReadWholeFile(kFolder / layout))),
                  std::vector<std::string>());
    }
    EXPECT_GT(checked, 0) << "the manifest names no layout file";
}

TEST(Manifest, NamedImagesExistInBothResolutions) {
    const json manifest = ReadManifest();
    // Path without extension, and the size of its standard-resolution file.
    std::vector<std::pair<std::string, std::uint32_t>> images = {{manifest.at("Icon"), 256},
                                                                 {manifest.at("CategoryIcon"), 28}};
    for (const auto& action : manifest.at("Actions")) {
        images.emplace_back(action.at("Icon"), 20);
        for (const auto& state : action.at("States")) {
            images.emplace_back(state.at("Image"), 72);
        }
    }
    for (const auto& [image, size] : images) {
        SCOPED_TRACE(image);
        EXPECT_FALSE(fs::path(image).has_extension()) << "the host adds the extension itself";
        EXPECT_EQ(PngProblem(kFolder / (image + ".png"), size), "");
        EXPECT_EQ(PngProblem(kFolder / (image + "@2x.png"), 2 * size), "");
    }
}

TEST(Manifest, SettingsPagesItNamesAreInTheFolder) {
    if (!fs::is_directory(kSourceFolder / "pi")) {
        GTEST_SKIP() << "the settings pages are not in the tree yet";
    }
    const json manifest = ReadManifest();
    for (const auto& action : manifest.at("Actions")) {
        if (action.contains("PropertyInspectorPath")) {
            const std::string page = action["PropertyInspectorPath"];
            EXPECT_TRUE(fs::is_regular_file(kFolder / page)) << page;
        }
    }
}
