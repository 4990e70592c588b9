// The offline copy of the host's manifest validator, on a small folder: it
// accepts a complete manifest and names each fault the host would refuse,
// above all a member the host does not define.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "HostManifestRules.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// A layout the host accepts: one item of each kind, two of them overlapping at different
/// zOrders.
const json kLayout = {
    {"$schema", "https://example.invalid/layout.json"},
    {"id", "net.example.plugin.dial"},
    {"items",
     {{{"key", "title"},
       {"type", "text"},
       {"rect", {0, 0, 200, 24}},
       {"value", "Title"},
       {"font", {{"size", 16}, {"weight", 600}}},
       {"alignment", "left"},
       {"color", "#ffffff"},
       {"text-overflow", "ellipsis"}},
      {{"key", "icon"}, {"type", "pixmap"}, {"rect", {0, 24, 48, 48}}, {"zOrder", 1}},
      {{"key", "level"},
       {"type", "gbar"},
       {"rect", {40, 30, 160, 20}},
       {"value", 40},
       {"range", {{"min", 0}, {"max", 100}}},
       {"subtype", 0},
       {"bar_bg_c", "#000000"},
       {"bar_border_c", "#ffffff"},
       {"bar_fill_c", "#00ff00"},
       {"border_w", 1},
       {"bar_h", 12}},
      {{"key", "done"},
       {"type", "bar"},
       {"rect", {0, 80, 200, 20}},
       {"value", 1},
       {"enabled", true},
       {"opacity", 0.5},
       {"background", "#101010"}}}}};

// Gives each test a fresh folder with the files the manifest names, so a path fault comes from the
// change under test alone. Check starts from a complete manifest and CheckAction from a short
// action; both return the full fault list, which the tests compare whole, order included.
class HostManifestRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vorlane-rules-XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs a writable buffer, and pattern
        // holds the folder's path afterwards. On failure the assertion ends SetUp, GoogleTest
        // skips the test body and folder stays empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // One letter of content is enough, since the checks ask only whether a regular file is
        // there. icon.png and key.svg cover both image endings.
        for (const char* file : {"icon.png", "key.svg", "page.html", "program.exe", "program"}) {
            std::ofstream(folder / file) << "x";
        }
        fs::create_directories(folder / "layouts");
        // The temporary stream closes at the end of the statement, so the layout is written out
        // before a check reads it.
        std::ofstream(folder / "layouts/dial.json") << kLayout.dump();
    }
    void TearDown() override {
        std::error_code ignored;
        // With an error_code a failed removal does not throw out of TearDown.
        fs::remove_all(folder, ignored);
    }

    /// A complete manifest with `changes` merged into it (null removes a member).
    std::vector<std::string> Check(const json& changes) const {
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
        // A merge patch merges objects member by member but replaces arrays whole. A change to
        // Software keeps the members it does not mention, while a change to OS or Actions must
        // give the complete array.
        manifest.merge_patch(changes);
        return CheckManifestAgainstHostRules(LoadHostManifestRules(), manifest, folder);
    }

    /// The one action of the manifest with `changes` merged into it.
    std::vector<std::string> CheckAction(const json& changes) const {
        // These members are enough for the rules, as the acceptance test shows with an empty
        // change, so a test adds just the member it is about.
        json action = {{"UUID", "net.example.plugin.key"},
                       {"Name", "Key"},
                       {"Icon", "icon"},
                       {"States", {{{"Image", "key"}}}}};
        action.merge_patch(changes);
        // The array replaces the complete manifest's action instead of merging with it, so the
        // action under test stands alone at Actions[0].
        return Check({{"Actions", {action}}});
    }

    fs::path folder;
};

using Faults = std::vector<std::string>;

TEST_F(HostManifestRules, AcceptsACompleteManifestWhosePathsNameFiles) {
    // The complete manifest names layouts/dial.json, so this also runs the layout check on the
    // file SetUp wrote.
    EXPECT_EQ(Check(json::object()), Faults());
    EXPECT_EQ(CheckAction(json::object()), Faults());
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "$B1"}}}}), Faults()) << "a built-in layout";
}

TEST_F(HostManifestRules, RefusesMembersTheHostDoesNotDefine) {
    // Each change adds one unknown member to a manifest that is otherwise accepted. The fault is
    // placed at the object holding the member, which is "manifest" at the top level.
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
    // Comparing whole lists also catches a fault too many, and streaming the changes tells which
    // case failed.
    for (const auto& test : cases) {
        EXPECT_EQ(Check(test.changes), test.faults) << test.changes;
    }
    EXPECT_EQ(CheckAction({{"Multiplier", 2}}),
              Faults({"Actions[0]: must not contain property: Multiplier"}));
    // The place is put together on the way down: Actions, [0], .States, [0].
    EXPECT_EQ(CheckAction({{"States", {{{"Image", "key"}, {"Colour", "red"}}}}}),
              Faults({"Actions[0].States[0]: must not contain property: Colour"}));
    // The short action has no Encoder, so the patch creates one. That it names no layout is not a
    // fault.
    EXPECT_EQ(CheckAction({{"Encoder", {{"TriggerDescription", {{"Spin", "x"}}}}}}),
              Faults({"Actions[0].Encoder.TriggerDescription: must not contain property: Spin"}));
}

TEST_F(HostManifestRules, RefusesMissingMembersAndValuesOfTheWrongKind) {
    // A null removes its member. SDKVersion "3" fails on its type and goes no further, while 4 has
    // the right type and fails on the enum. "1.0.0.0.0" has five numbers where a version may have
    // four, "6.9.1" has three where a minimum version may have two, and "net.Example" fails on its
    // capital letter.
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
    // Each of the three states is valid by itself, so the count is the only fault.
    EXPECT_EQ(
        CheckAction({{"States", {{{"Image", "key"}}, {{"Image", "key"}}, {{"Image", "key"}}}}}),
        Faults({"Actions[0].States: must have at most 2 items"}));
    EXPECT_EQ(CheckAction({{"SupportedInMultiActions", "yes"}}),
              Faults({"Actions[0].SupportedInMultiActions: must be boolean"}));
    EXPECT_EQ(CheckAction({{"Controllers", {"Keypad", "Keypad"}}}),
              Faults({"Actions[0].Controllers: must not repeat an item"}));
    // One state gives two faults in a fixed order, because required members are checked before the
    // present ones are walked.
    EXPECT_EQ(CheckAction({{"States", {{{"TitleAlignment", "left"}}}}}),
              Faults({"Actions[0].States[0]: requires property: Image",
                      "Actions[0].States[0].TitleAlignment: must be one of "
                      "[\"top\",\"middle\",\"bottom\"]"}));
}

TEST_F(HostManifestRules, EveryPathMustNameAFileInTheFolder) {
    // "layouts" exists but is a folder, not a regular file. The two paths that leave the plugin
    // folder are refused by their form before the disk is asked, so the temporary "x" need not
    // exist. "icon.png" does exist and is refused all the same, for its extension.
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
    EXPECT_EQ(CheckAction({{"PropertyInspectorPath", "pages/missing.html"}}),
              Faults({"Actions[0].PropertyInspectorPath: names no file: \"pages/missing.html\""}));
    EXPECT_EQ(CheckAction({{"States", {{{"Image", "missing"}}}}}),
              Faults({"Actions[0].States[0].Image: names no .png or .svg file: \"missing\""}));
    // The missing file ends the check of this member, so no fault about a layout's content
    // follows.
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "layouts/missing.json"}}}}),
              Faults({"Actions[0].Encoder.layout: names no file: \"layouts/missing.json\""}));
}

/// The layout above with `changes` made to it.
std::vector<std::string> CheckLayout(const std::function<void(json&)>& changes) {
    // kLayout is shared by the tests, so the change is made to a copy. A function can edit a
    // single item in place, where a merge patch would need the complete items array.
    json layout = kLayout;
    changes(layout);
    return CheckLayoutAgainstHostRules(LoadHostManifestRules(), layout);
}

TEST(HostLayoutRules, AcceptAnItemOfEachKind) {
    // Here icon spans x 0 to 48 and y 24 to 72, and level spans x 40 to 200 and y 30 to 50. They
    // overlap, which is accepted because their zOrders are 1 and 0.
    EXPECT_EQ(CheckLayoutAgainstHostRules(LoadHostManifestRules(), kLayout), Faults());
    EXPECT_EQ(CheckLayout([](json& layout) { layout.erase("$schema"); }), Faults());
}

TEST(HostLayoutRules, RefuseMembersTheHostDoesNotDefine) {
    // The changes reach items by their index in kLayout: 0 is the text, 1 the pixmap, 2 the gbar
    // and 3 the bar.
    const struct {
        std::function<void(json&)> change;
        Faults faults;
    } cases[] = {
        // What the layer dial's layout once had: an outline colour the host does not know.
        {[](json& layout) { layout["items"][3]["bar_outline_c"] = "#3a3d42"; },
         {"items[3]: must not contain property: bar_outline_c"}},
        {[](json& layout) { layout["name"] = "Dial"; },
         {"layout: must not contain property: name"}},
        // Each kind of item has its own members: a text has no bar colours, a bar no font,
        // only a gbar has bar_h, a pixmap nothing more.
        {[](json& layout) { layout["items"][0]["bar_fill_c"] = "#fff"; },
         {"items[0]: must not contain property: bar_fill_c"}},
        {[](json& layout) {
             // The bar's rules list no font, so the object given here is not looked into and the
             // member itself is the one fault.
             layout["items"][3]["font"] = {{"size", 12}};
         },
         {"items[3]: must not contain property: font"}},
        {[](json& layout) { layout["items"][3]["bar_h"] = 4; },
         {"items[3]: must not contain property: bar_h"}},
        {[](json& layout) { layout["items"][1]["color"] = "#fff"; },
         {"items[1]: must not contain property: color"}},
        {[](json& layout) { layout["items"][0]["font"]["family"] = "Serif"; },
         {"items[0].font: must not contain property: family"}},
    };
    for (const auto& test : cases) {
        // A std::function cannot be printed, so a failed case has to be recognised by its fault
        // lists.
        EXPECT_EQ(CheckLayout(test.change), test.faults);
    }
}

TEST(HostLayoutRules, RefuseMissingMembersAndValuesOfTheWrongKind) {
    // Each change gives one fault although two passes see the layout. The placement pass skips an
    // item without a usable rect, and an item of the unknown type "slider" is checked leniently,
    // so its text members are not reported too. The limits themselves are allowed: 701 fails
    // against 700, and 2 against 1.
    const struct {
        std::function<void(json&)> change;
        Faults faults;
    } cases[] = {
        {[](json& layout) { layout.erase("id"); }, {"layout: requires property: id"}},
        {[](json& layout) { layout["items"][0].erase("rect"); },
         {"items[0]: requires property: rect"}},
        {[](json& layout) { layout["items"][0]["type"] = "slider"; },
         {"items[0].type: must be one of [\"text\",\"bar\",\"gbar\",\"pixmap\"]"}},
        {[](json& layout) { layout["items"][1]["zOrder"] = 701; },
         {"items[1].zOrder: must be at most 700"}},
        {[](json& layout) { layout["items"][3]["opacity"] = 2; },
         {"items[3].opacity: must be at most 1"}},
        {[](json& layout) {
             // Three numbers fail on the count. ReadRect accepts exactly four, so no canvas fault
             // is added.
             layout["items"][0]["rect"] = {0, 0, 200};
         },
         {"items[0].rect: must have at least 4 items"}},
        {[](json& layout) { layout["items"][0]["alignment"] = "justify"; },
         {"items[0].alignment: must be one of [\"left\",\"center\",\"right\"]"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(CheckLayout(test.change), test.faults);
    }
}

TEST(HostLayoutRules, ItemsStayInsideTheCanvasApartAtTheirZOrderAndKeepTheirKeysApart) {
    const struct {
        std::function<void(json&)> change;
        Faults faults;
    } cases[] = {
        {[](json& layout) {
             // 81 + 20 = 101, one more than the canvas height of 100.
             layout["items"][3]["rect"] = {0, 81, 200, 20};
         },
         {"items[3].rect: must lie inside the 200 x 100 canvas"}},
        {[](json& layout) {
             // 1 + 200 = 201, one more than the canvas width of 200.
             layout["items"][0]["rect"] = {1, 0, 200, 24};
         },
         {"items[0].rect: must lie inside the 200 x 100 canvas"}},
        {[](json& layout) {
             // A width of 0 crosses no edge but is refused, since width and height must be
             // positive.
             layout["items"][3]["rect"] = {0, 80, 0, 20};
         },
         {"items[3].rect: must lie inside the 200 x 100 canvas"}},
        // The pixmap (zOrder 1) and the gbar (0) overlap: allowed. At the same zOrder not.
        {[](json& layout) { layout["items"][1].erase("zOrder"); },
         {"items[2]: overlaps items[1] at zOrder 0"}},
        {[](json& layout) {
             // The bar now starts at y 49 and the gbar ends at 50, so they share one row. The bar
             // also covers part of the pixmap, which has zOrder 1 and so causes no fault.
             layout["items"][3]["rect"] = {0, 49, 200, 51};
         },
         {"items[3]: overlaps items[2] at zOrder 0"}},
        // Touching edges do not overlap.
        {[](json& layout) {
             // The gbar ends at 30 + 20 = 50, just where the bar now starts, so they share no row.
             // The overlap with the pixmap, which reaches down to 72, is again at another zOrder.
             layout["items"][3]["rect"] = {0, 50, 200, 50};
         },
         {}},
        {[](json& layout) { layout["items"][3]["key"] = "title"; },
         {"items[3].key: repeats the key \"title\""}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(CheckLayout(test.change), test.faults);
    }
}

TEST_F(HostManifestRules, ALayoutFileTheManifestNamesIsCheckedToo) {
    // Both files below go into the test's own folder, so TearDown removes them with it.
    json broken = kLayout;
    broken["items"][0]["bar_outline_c"] = "#000";
    std::ofstream(folder / "layouts/broken.json") << broken.dump();
    std::ofstream(folder / "layouts/text.json") << "not json";
    // A fault inside a layout starts with the path of its file and does not mention the action
    // that names it.
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "layouts/broken.json"}}}}),
              Faults({"layouts/broken.json items[0]: must not contain property: bar_outline_c"}));
    // Text that does not parse leaves no layout to place a fault in, so the fault is placed at the
    // manifest member instead.
    EXPECT_EQ(CheckAction({{"Encoder", {{"layout", "layouts/text.json"}}}}),
              Faults({"Actions[0].Encoder.layout: names a layout that is not valid JSON: "
                      "\"layouts/text.json\""}));
}

}  // namespace
