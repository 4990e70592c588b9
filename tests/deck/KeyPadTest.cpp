// The deck's keys: where the profile's keys sit, how a key is found, and that
// every change is saved to the profile and shown, or named in the log when
// the profile cannot be written.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DeckProcess.h"
#include "InProcessDeck.h"
#include "KeyPad.h"

namespace {

using nlohmann::json;

Profile TwoKeys() {
    return ParseProfile(R"({"keys": [
        {"column": 4, "row": 2, "action": "net.example.echo.key", "context": "K1"},
        {"column": 0, "row": 1, "action": "net.example.unknown", "context": "K2"}]})");
}

TEST(KeyPadTest, TheProfilesKeysSitAtTheirPlacesAndAreFoundByContext) {
    TemporaryFolder folder;
    const PluginManifest manifest = EchoManifest();
    DeckLog log(nullptr);
    KeyPad keys(TwoKeys(), folder / "profile.json", manifest, log);

    ASSERT_TRUE(keys.KeyAt(4, 2));
    EXPECT_EQ(keys.KeyAt(4, 2)->profile.context, "K1");
    EXPECT_EQ(keys.Find("K2"), &*keys.KeyAt(0, 1));
    EXPECT_EQ(keys.Find("K3"), nullptr);
    EXPECT_FALSE(keys.KeyAt(0, 0));
    // Row by row.
    const auto placed = keys.PlacedKeys();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0]->profile.context, "K2");
    EXPECT_EQ(placed[1]->profile.context, "K1");
}

TEST(KeyPadTest, NewSettingsAreSavedAndShownOnce) {
    TemporaryFolder folder;
    const PluginManifest manifest = EchoManifest();
    DeckLog log(nullptr);
    KeyPad keys(TwoKeys(), folder / "keys/profile.json", manifest, log);
    PlacedKey& key = *keys.Find("K1");
    const json settings = {{"mode", "name"}, {"name", "Cam 3"}};

    Outbox outbox;
    EXPECT_TRUE(keys.StoreSettings(outbox, key, settings, "settingsPage"));
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].message["type"], "key");
    EXPECT_EQ(outbox[0].message["changedBy"], "settingsPage");
    EXPECT_EQ(outbox[0].message["key"]["settings"], settings);
    const Profile saved = LoadProfile(folder / "keys/profile.json").profile;
    ASSERT_EQ(saved.keys.size(), 2u);
    EXPECT_EQ(saved.keys[1].context, "K1");
    EXPECT_EQ(saved.keys[1].settings, settings);

    Outbox unchanged;
    EXPECT_FALSE(keys.StoreSettings(unchanged, key, settings));
    EXPECT_TRUE(unchanged.empty());
}

TEST(KeyPadTest, AProfileThatCannotBeWrittenIsNamedInTheLogAndTheKeysStay) {
    TemporaryFolder folder;
    // The profile's folder is a file: nothing can be written beneath it.
    WriteFile(folder / "occupied", "");
    const PluginManifest manifest = EchoManifest();
    DeckLog log(nullptr);
    KeyPad keys(TwoKeys(), folder / "occupied/profile.json", manifest, log);

    Outbox outbox;
    EXPECT_TRUE(keys.StoreSettings(outbox, *keys.Find("K1"), {{"mode", "name"}}));
    const auto logged = LogTexts(outbox);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("ERROR: the keys could not be saved: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("occupied"), std::string::npos) << logged[0];
    EXPECT_EQ(keys.Find("K1")->profile.settings, json({{"mode", "name"}}));
    // The page still sees the change.
    EXPECT_EQ(ToPages(outbox, "key").size(), 1u);
}

}  // namespace
