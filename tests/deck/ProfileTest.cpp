// The deck keeps its keys in a profile file: it survives a restart, it is
// replaced atomically, and a file the deck cannot use is moved aside, never
// overwritten.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "DeckPeer.h"
#include "DeckProcess.h"
#include "DeviceModel.h"
#include "Profile.h"

namespace {

using nlohmann::json;

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileTest, KeysAndSettingsSurviveARestartOfTheDeck) {
    TemporaryFolder folder;
    // The profile's folder does not exist yet: the deck makes it.
    const std::string profile = folder / "config/vorlane-deck/profile.json";
    const json settings = {{"mode", "name"}, {"layer", "1"}, {"index", "0"}, {"name", "Cam 2"}};
    std::string context;
    {
        DeckProcess deck(EchoPluginFolder(), profile);
        DeckPeer page(deck);
        page.Send(
            {{"type", "place"}, {"column", 3}, {"row", 1}, {"action", "net.example.echo.key"}});
        page.Send(
            {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", "net.example.echo.plain"}});
        auto placed = page.WaitFor([](const json& m) {
            return m.value("type", "") == "key" && m["key"]["column"] == 3 && m["key"]["row"] == 1;
        });
        ASSERT_TRUE(placed);
        context = (*placed)["key"]["context"];
        DeckPeer inspector(deck, "/");
        inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
        inspector.Send({{"event", "setSettings"}, {"context", context}, {"payload", settings}});
        ASSERT_TRUE(page.WaitFor([&](const json& m) {
            return m.value("type", "") == "key" && m["key"]["settings"] == settings;
        }));
        EXPECT_EQ(deck.Stop(), 0);
    }
    // Nothing but the profile itself is left behind (no temporary file).
    // Beside the profile, the page token, for this user alone.
    EXPECT_EQ(FilesIn(folder / "config/vorlane-deck"),
              (std::vector<std::string>{"profile.json", "profile.json.token"}));
    EXPECT_EQ(
        std::filesystem::status(profile + ".token").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(
        std::filesystem::status(folder / "config").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    DeckProcess deck(EchoPluginFolder(), profile);
    DeckPeer page(deck);
    ASSERT_TRUE(page.WaitFor([](const json& m) { return m.value("type", "") == "hello"; }));
    EXPECT_EQ(page.KeyAt(3, 1)["context"], context);
    EXPECT_EQ(page.KeyAt(3, 1)["settings"], settings);
    EXPECT_EQ(page.KeyAt(0, 0)["action"], "net.example.echo.plain");
    auto appear = WaitForEchoedEvent(page, [&](const json& event) {
        return event.value("event", "") == "willAppear" && event["context"] == context;
    });
    ASSERT_TRUE(appear);
    EXPECT_EQ((*appear)["payload"]["settings"], settings);
}

TEST(ProfileTest, AProfileTheDeckCannotUseIsMovedAsideNotOverwritten) {
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"not JSON", "{\"keys\": [", "not valid JSON"},
        {"no key list", "{\"version\": 1}", "no \"keys\" list"},
        {"a key off the deck",
         R"({"keys": [{"column": 9, "row": 0, "action": "a", "context": "c"}]})",
         "key 0 has \"column\" outside 0..8"},
        {"two keys on one place",
         R"({"keys": [{"column": 1, "row": 1, "action": "a", "context": "c"},
                      {"column": 1, "row": 1, "action": "b", "context": "d"}]})",
         "two keys at column 1, row 1"},
        {"settings nested a hundred thousand deep",
         R"({"keys": [{"column": 0, "row": 0, "action": "a", "context": "c", "settings": {"x": )" +
             std::string(100000, '[') + std::string(100000, ']') + "}}]}",
         "nested deeper than 128 levels"},
        {"far too large", R"({"keys": [], "notes": ")" + std::string(17 << 20, 'n') + "\"}",
         "larger than 16 MiB"},
    };
    for (const auto& corrupt : cases) {
        SCOPED_TRACE(corrupt.what);
        TemporaryFolder folder;
        const std::string profile = folder / "profile.json";
        WriteFile(profile, corrupt.text);
        DeckProcess deck(EchoPluginFolder(), profile);
        DeckPeer page(deck);
        EXPECT_TRUE(page.WaitForLog("could not be used (" + corrupt.reason));
        EXPECT_TRUE(page.WaitForLog("it was moved to " + profile + ".corrupt-"));
        auto files = FilesIn(folder.Path());
        files.erase(std::remove(files.begin(), files.end(), "profile.json.token"), files.end());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind("profile.json.corrupt-", 0), 0u);
        EXPECT_EQ(ReadFile(folder / files[0]), corrupt.text);
        EXPECT_NE(deck.Process().Stdout().find("could not be used"), std::string::npos);

        // The deck goes on with an empty profile and saves the next change.
        page.Send(
            {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", "net.example.echo.plain"}});
        ASSERT_TRUE(page.WaitFor([](const json& m) {
            return m.value("type", "") == "key" && m["key"]["action"] == "net.example.echo.plain";
        }));
        EXPECT_EQ(json::parse(ReadFile(profile))["keys"].size(), 1u);
        EXPECT_EQ(ReadFile(folder / files[0]), corrupt.text);
    }
}

}  // namespace

TEST(ProfileTest, TheDeviceAndItsDialsAreKeptAndCheckedLikeKeys) {
    Profile profile;
    profile.device = Profile::kDialsDevice;
    ProfileKey key;
    key.column = 4;
    key.row = 2;
    key.action = "net.example.echo.key";
    key.context = "K1";
    profile.keys.push_back(key);
    ProfileKey dial;
    dial.controller = "Encoder";
    dial.column = 3;
    dial.action = "net.example.echo.dial";
    dial.context = "D1";
    dial.settings = {{"layer", "4"}};
    profile.dials.push_back(dial);

    const Profile read = ParseProfile(ProfileText(profile));
    EXPECT_EQ(read.device, "dials");
    ASSERT_EQ(read.keys.size(), 1u);
    EXPECT_EQ(read.keys[0].column, 4);
    ASSERT_EQ(read.dials.size(), 1u);
    EXPECT_EQ(read.dials[0].column, 3);
    EXPECT_EQ(read.dials[0].controller, "Encoder");
    EXPECT_EQ(read.dials[0].settings, json({{"layer", "4"}}));
    // Every model the deck offers is kept; a key of the largest grid and the sixth dial
    // have their place whatever the device.
    for (const DeviceModel& model : DeviceModels()) {
        EXPECT_EQ(
            ParseProfile(R"({"keys": [], "device": ")" + std::string(model.id) + R"("})").device,
            model.id);
    }
    const Profile largest = ParseProfile(R"({"keys": [
        {"column": 8, "row": 3, "action": "a", "context": "K"}], "device": "keypad6",
        "dials": [{"column": 5, "action": "a", "context": "D"}]})");
    EXPECT_EQ(largest.keys.at(0).column, 8);
    EXPECT_EQ(largest.dials.at(0).column, 5);
    // A profile of the 15-key model without dials reads as before.
    EXPECT_EQ(ParseProfile(R"({"keys": []})").device, "keypad");
    EXPECT_EQ(ProfileText(Profile()).find("device"), std::string::npos);

    for (const char* text :
         {R"({"keys": [], "device": "huge"})",
          R"({"keys": [], "dials": [{"column": 6, "action": "a", "context": "D"}]})",
          R"({"keys": [], "dials": [{"column": 0, "action": "a", "context": "D"},
                                    {"column": 0, "action": "a", "context": "E"}]})",
          R"({"keys": [{"column": 0, "row": 0, "action": "a", "context": "D"}],
              "dials": [{"column": 1, "action": "a", "context": "D"}]})",
          R"({"keys": [], "dials": {}})"}) {
        EXPECT_THROW(ParseProfile(text), ProfileError) << text;
    }
}
