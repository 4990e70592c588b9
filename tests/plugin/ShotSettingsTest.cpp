// The settings of shot and multishot keys: what the plugin reads and writes back, and that it
// reads and writes what the settings pages' own statement of the format (the plugin folder's
// shot-settings.js, run here in Node.js as the pages run it) writes and reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "Layers.h"
#include "ShotSettings.h"

namespace {

using nlohmann::json;
using Choice = ShotSettings::Choice;

// Order counts: the choices are compared pair by pair, layer, index and name. The answer is only
// yes or no, so the callers add Describe to the failure message to show what was read.
bool SameChoices(const std::vector<Choice>& got, const std::vector<Choice>& expected) {
    // Equal sizes must be established first, since the loop indexes both vectors by the size of
    // one.
    if (got.size() != expected.size()) return false;
    for (std::size_t at = 0; at < got.size(); ++at) {
        if (got[at].layer != expected[at].layer || got[at].index != expected[at].index ||
            got[at].name != expected[at].name) {
            return false;
        }
    }
    return true;
}

// Text for failure messages, one layer/index/'name' group per choice: a position key for layer 2,
// index 4 without a name gives "mode 'position': 2/4/''". std::to_string turns the 8-bit numbers
// into digits, where streaming them directly would print characters.
std::string Describe(const std::optional<ShotSettings>& read) {
    if (!read) return "no settings";
    std::string text = "mode '" + read->mode + "':";
    for (const Choice& choice : read->choices) {
        text += " " + std::to_string(choice.layer) + "/" + std::to_string(choice.index) + "/'" +
                choice.name + "'";
    }
    return text;
}

/// Five slots, layer by layer, with the indices given and the names empty but where named.
std::vector<Choice> Slots(const std::vector<int>& indices, const std::vector<std::string>& names) {
    std::vector<Choice> slots;
    for (std::size_t at = 0; at < indices.size(); ++at) {
        // The place in the list gives the layer, counted from 1: the third index belongs to layer
        // 3. The casts are needed because braces refuse a narrowing conversion, and names may be
        // shorter than indices.
        slots.push_back(Choice{static_cast<std::uint8_t>(at + 1),
                               static_cast<std::int8_t>(indices[at]),
                               at < names.size() ? names[at] : std::string()});
    }
    return slots;
}

TEST(ShotSettingsTest, ReadsAShotKeysSettingsOnlyWhenItsNumbersAreNumbers) {
    struct Case {
        json settings;
        // Without a value, the row expects the key to have no settings at all, and its mode is
        // then not compared.
        std::optional<std::vector<Choice>> choices;
        std::string mode;
    };
    // In the row on 8-bit fields, 258 is 256 + 2, so the layer becomes 2, and 255 has all eight
    // bits set, which a signed index holds as -1.
    const Case cases[] = {
        {{{"mode", "position"}, {"layer", "2"}, {"index", "4"}, {"name", ""}},
         std::vector<Choice>{{2, 4, ""}},
         "position"},
        {{{"mode", "name"}, {"layer", "3"}, {"index", "0"}, {"name", "Clear Layer 3"}},
         std::vector<Choice>{{3, 0, "Clear Layer 3"}},
         "name"},
        // Numbers as the settings store them: spaces first, a sign, the rest ignored.
        {{{"layer", " +1"}, {"index", "7 shots"}}, std::vector<Choice>{{1, 7, ""}}, ""},
        // The 8-bit fields keep the low bits.
        {{{"layer", "258"}, {"index", "255"}}, std::vector<Choice>{{2, -1, ""}}, ""},
        // A key not filled in yet has no settings: nothing of it is kept.
        {{{"mode", "name"}, {"layer", "1"}, {"index", ""}, {"name", "Wide"}}, std::nullopt, ""},
        {{{"layer", "x"}, {"index", "1"}}, std::nullopt, ""},
        {{{"layer", 1}, {"index", 1}}, std::nullopt, ""},
        {{{"index", "1"}}, std::nullopt, ""},
        {json::array(), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<ShotSettings> read = ShotSettings::FromShotKey(c.settings);
        // Both sides must agree on whether there are settings before either is dereferenced. A
        // mismatch ends the whole test here, so later rows do not run.
        ASSERT_EQ(read.has_value(), c.choices.has_value()) << c.settings.dump();
        if (!read) continue;
        EXPECT_EQ(read->mode, c.mode) << c.settings.dump();
        EXPECT_TRUE(SameChoices(read->choices, *c.choices))
            << c.settings.dump() << " read as " << Describe(read);
    }
}

TEST(ShotSettingsTest, ReadsAMultiShotKeysSlotsLayerByLayer) {
    // name5 is left out on purpose: a missing name reads as an empty one, while a missing index
    // leaves the key without settings. An index of -1 is a number like any other and keeps its
    // slot.
    const json all = {{"mode", "name"},  {"index1", "1"},  {"index2", "-1"},
                      {"index3", "0"},   {"index4", "12"}, {"index5", "-1"},
                      {"name1", "Wide"}, {"name2", ""},    {"name3", "Clear Layer 3"},
                      {"name4", "Logo"}};
    const std::optional<ShotSettings> read = ShotSettings::FromMultiShotKey(all);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->mode, "name");
    EXPECT_TRUE(SameChoices(read->choices,
                            Slots({1, -1, 0, 12, -1}, {"Wide", "", "Clear Layer 3", "Logo", ""})))
        << Describe(read);

    // One index that is not a number, or missing, and the key has no settings yet.
    for (const char* spoilt : {"index1", "index3", "index5"}) {
        // Each round starts from a fresh copy, so exactly one index is bad at a time: first
        // present but not a number, then absent.
        json settings = all;
        settings[spoilt] = "none";
        EXPECT_FALSE(ShotSettings::FromMultiShotKey(settings).has_value()) << spoilt;
        settings.erase(spoilt);
        EXPECT_FALSE(ShotSettings::FromMultiShotKey(settings).has_value()) << spoilt;
    }
}

TEST(ShotSettingsTest, WhatItWritesReadsBackAsItWas) {
    ShotSettings shot;
    shot.mode = "name";
    shot.choices = {{4, 17, "Lower Third Guest"}};
    // Layer and index are written as strings, not JSON numbers. FromShotKey gives no settings for
    // a layer and index stored as numbers, so writing them that way would lose the key.
    EXPECT_EQ(
        shot.ShotKeyJson(),
        json({{"mode", "name"}, {"layer", "4"}, {"index", "17"}, {"name", "Lower Third Guest"}}));
    const std::optional<ShotSettings> shotRead = ShotSettings::FromShotKey(shot.ShotKeyJson());
    ASSERT_TRUE(shotRead.has_value());
    EXPECT_TRUE(SameChoices(shotRead->choices, shot.choices)) << Describe(shotRead);

    ShotSettings multi;
    multi.mode = "name";
    // The slots with -1 must be written too, each under its layer's own number, or the multishot
    // key would read back as having no settings. 127 is the largest index a signed 8-bit field
    // holds.
    multi.choices = Slots({0, -1, 3, -1, 127}, {"Clear Layer 1", "", "Intro", "", "Last"});
    EXPECT_EQ(multi.MultiShotKeyJson(), json({{"mode", "name"},
                                              {"index1", "0"},
                                              {"index2", "-1"},
                                              {"index3", "3"},
                                              {"index4", "-1"},
                                              {"index5", "127"},
                                              {"name1", "Clear Layer 1"},
                                              {"name2", ""},
                                              {"name3", "Intro"},
                                              {"name4", ""},
                                              {"name5", "Last"}}));
    const std::optional<ShotSettings> multiRead =
        ShotSettings::FromMultiShotKey(multi.MultiShotKeyJson());
    ASSERT_TRUE(multiRead.has_value());
    EXPECT_TRUE(SameChoices(multiRead->choices, multi.choices)) << Describe(multiRead);
}

/// Runs `script` in Node.js after the pages' statement of the format has defined the global
/// ShotSettings, and reads what it prints as JSON.
json RunWithPagesStatement(const std::string& script) {
    const std::string module = build_paths::SourceFolder() + "/plugin-folder/pi/shot-settings.js";
    // Dumping the path as JSON makes it a quoted and escaped JavaScript string. The shell gets the
    // whole program between single quotes, so neither the path nor the script may contain one;
    // double quotes pass through unchanged.
    const std::string program = "require(" + json(module).dump() + ");" + script;
    const std::string command = std::string(VORLANE_NODE) + " -e " + "'" + program + "'";
    // The pointer owns the pipe and calls pclose on every way out, which also waits for Node.js to
    // end. It does not call it for a null pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return nullptr;
    std::string output;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        output.append(buffer, read);
    }
    // With exceptions off, empty or malformed output gives a discarded value instead of a throw.
    // Like the null returned when the pipe fails to open, it is not an object, so the callers'
    // is_object check catches both.
    return json::parse(output, nullptr, false);
}

TEST(ShotSettingsTest, ThePluginAndTheSettingsPagesFollowOneFormat) {
    // What the pages write, the plugin reads as the pages meant it.
    const json written = RunWithPagesStatement(
        "const S = globalThis.ShotSettings;"
        "console.log(JSON.stringify({"
        "  newShot: S.newShotKey(),"
        "  shot: S.shotKeySettings(\"name\", 3, 7, \"Wide\"),"
        "  newMulti: S.newMultiShotKey(),"
        "  multi: S.multiShotSettings(\"position\", [{index: 1, name: \"\"}, {index: -1, name: "
        "\"\"}, {index: 0, name: \"Clear Layer 3\"}, {index: 4, name: \"Logo\"}, {index: -1, "
        "name: \"\"}]),"
        "  layers: S.LAYER_COUNT, followsName: S.followsName({mode: \"name\"})"
        "}));");
    // This must stop the test before the lookups below: written is const, and operator[] on a
    // const JSON value may only be used with keys that exist.
    ASSERT_TRUE(written.is_object()) << written.dump();
    EXPECT_EQ(written["layers"], static_cast<int>(kLayerCount));
    EXPECT_EQ(written["followsName"], true);

    const std::optional<ShotSettings> newShot = ShotSettings::FromShotKey(written["newShot"]);
    ASSERT_TRUE(newShot.has_value()) << written["newShot"].dump();
    // The pages may choose any word for a new key's mode except "name", the one that makes a key
    // follow its shot's name.
    EXPECT_NE(newShot->mode, "name");
    EXPECT_TRUE(SameChoices(newShot->choices, {{1, 1, ""}})) << Describe(newShot);

    const std::optional<ShotSettings> shot = ShotSettings::FromShotKey(written["shot"]);
    ASSERT_TRUE(shot.has_value()) << written["shot"].dump();
    EXPECT_EQ(shot->mode, "name");
    EXPECT_TRUE(SameChoices(shot->choices, {{3, 7, "Wide"}})) << Describe(shot);

    const std::optional<ShotSettings> newMulti =
        ShotSettings::FromMultiShotKey(written["newMulti"]);
    ASSERT_TRUE(newMulti.has_value()) << written["newMulti"].dump();
    // A new multishot key already has settings, five slots at -1, unlike a key not filled in yet,
    // which would read as nullopt.
    EXPECT_TRUE(SameChoices(newMulti->choices, Slots({-1, -1, -1, -1, -1}, {})))
        << Describe(newMulti);

    const std::optional<ShotSettings> multi = ShotSettings::FromMultiShotKey(written["multi"]);
    ASSERT_TRUE(multi.has_value()) << written["multi"].dump();
    // The script passes the slots as a plain array without layers, so this also checks that the
    // first entry lands on layer 1 and the last on layer 5.
    EXPECT_TRUE(
        SameChoices(multi->choices, Slots({1, -1, 0, 4, -1}, {"", "", "Clear Layer 3", "Logo"})))
        << Describe(multi);

    // What the plugin writes back, the pages (and the deck's key names) read as it meant it.
    ShotSettings backShot;
    backShot.mode = "name";
    backShot.choices = {{2, 5, "Close"}};
    ShotSettings backMulti;
    backMulti.mode = "name";
    // Used and unused slots are mixed, and the indices differ between used layers, so a slot read
    // from the wrong layer would show.
    backMulti.choices = Slots({2, -1, -1, 0, 9}, {"Two", "", "", "Clear Layer 4", "Nine"});
    const json read = RunWithPagesStatement(
        "const S = globalThis.ShotSettings;"
        "const shot = " +
        backShot.ShotKeyJson().dump() +
        ";"
        "const multi = " +
        backMulti.MultiShotKeyJson().dump() +
        ";"
        "console.log(JSON.stringify({"
        "  shot: S.shotKey(shot), shotByName: S.followsName(shot),"
        "  slots: S.LAYERS.map((layer) => S.slot(multi, layer)), multiByName: S.followsName(multi)"
        "}));");
    ASSERT_TRUE(read.is_object()) << read.dump();
    // The pages hand layer and index back as the strings that were stored, so the comparison is
    // with "2" and "5", not with numbers.
    EXPECT_EQ(read["shot"], json({{"layer", "2"}, {"index", "5"}, {"name", "Close"}}));
    EXPECT_EQ(read["shotByName"], true);
    EXPECT_EQ(read["multiByName"], true);
    // JSON equality ignores spacing and the order of keys, but not the order of the array: the
    // entries must come in layer order, with the unused layers 2 and 3 still present.
    EXPECT_EQ(read["slots"], json::parse(R"([{"index": "2", "name": "Two"},
                                             {"index": "-1", "name": ""},
                                             {"index": "-1", "name": ""},
                                             {"index": "0", "name": "Clear Layer 4"},
                                             {"index": "9", "name": "Nine"}])"));
}

}  // namespace
