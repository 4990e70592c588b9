// The messages the deck sends a plugin and its settings pages, in the shapes
// a plugin written for the host expects.

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "HostEvents.h"
#include "Profile.h"

namespace {

using nlohmann::json;

// The fixture most expectations below are written against: the first two values are the column and
// the row, so 3 and 1 must come back as "column": 3 and "row": 1. A change here has to be made in
// the JSON texts too.
ProfileKey Key() {
    return {3, 1, "net.example.echo.key", "CONTEXT", {{"mode", "name"}, {"name", "Cam 1"}}};
}

TEST(HostEventsTest, KeyEventsCarryTheKeyItsPlaceAndItsSettings) {
    // The comparison is of whole objects: member order is ignored, but a missing or extra member
    // fails. The state in the payload is the last argument, not something the key holds.
    EXPECT_EQ(host_events::KeyEvent("keyDown", Key(), 1), json::parse(R"({
        "event": "keyDown", "action": "net.example.echo.key", "context": "CONTEXT",
        "device": "5F1E0D7C2B3A49588697A4B3C2D1E0F9",
        "payload": {"settings": {"mode": "name", "name": "Cam 1"},
                    "coordinates": {"column": 3, "row": 1}, "controller": "Keypad",
                    "state": 1, "isInMultiAction": false}})"));
    // The same key without a payload: settings or coordinates slipping into this event would fail
    // the test.
    EXPECT_EQ(host_events::InspectorEvent("propertyInspectorDidAppear", Key()), json::parse(R"({
        "event": "propertyInspectorDidAppear", "action": "net.example.echo.key",
        "context": "CONTEXT", "device": "5F1E0D7C2B3A49588697A4B3C2D1E0F9"})"));
    // This shape has no "event", and its payload leaves out the controller, the state and the
    // multi-action flag that a key event has.
    EXPECT_EQ(host_events::ActionInfo(Key()), json::parse(R"({
        "action": "net.example.echo.key", "context": "CONTEXT",
        "device": "5F1E0D7C2B3A49588697A4B3C2D1E0F9",
        "payload": {"settings": {"mode": "name", "name": "Cam 1"},
                    "coordinates": {"column": 3, "row": 1}}})"));
}

TEST(HostEventsTest, TheDeviceAndTheApplicationAreAnnouncedAsTheHostDoes) {
    EXPECT_EQ(host_events::DeviceDidConnect(DefaultDeviceModel()), json::parse(R"({
        "event": "deviceDidConnect", "device": "5F1E0D7C2B3A49588697A4B3C2D1E0F9",
        "deviceInfo": {"name": "Virtual Deck", "size": {"columns": 5, "rows": 3}, "type": 0}})"));
    EXPECT_EQ(host_events::DeviceDidDisconnect(), json::parse(R"({
        "event": "deviceDidDisconnect", "device": "5F1E0D7C2B3A49588697A4B3C2D1E0F9"})"));
    // The application event names no device, unlike the two above.
    EXPECT_EQ(host_events::ApplicationEvent("applicationDidTerminate", "Vorlane.exe"),
              json::parse(R"({"event": "applicationDidTerminate",
                              "payload": {"application": "Vorlane.exe"}})"));
}

TEST(HostEventsTest, TheInfoTextDescribesTheHostTheDeviceAndThePlugin) {
    // Only the two fields that reach the "plugin" object are set; the rest of the manifest keeps
    // its defaults.
    PluginManifest manifest;
    manifest.uuid = "net.example.echo";
    manifest.version = "0.1.0.0";
    const json info = host_events::Info(manifest, DefaultDeviceModel());
    EXPECT_EQ(info["plugin"], json({{"uuid", "net.example.echo"}, {"version", "0.1.0.0"}}));
    EXPECT_EQ(info["devicePixelRatio"], 2);
    EXPECT_EQ(info["devices"], json::parse(R"([{"id": "5F1E0D7C2B3A49588697A4B3C2D1E0F9",
        "name": "Virtual Deck", "size": {"columns": 5, "rows": 3}, "type": 0}])"));
    // For these members only the type is pinned, as a plugin may expect text there; the platform's
    // value is compared separately.
    for (const char* member : {"font", "language", "platform", "platformVersion", "version"}) {
        EXPECT_TRUE(info["application"][member].is_string()) << member;
    }
    EXPECT_EQ(info["application"]["platform"], "linux");
    // The number of colours is pinned, not their names or values.
    EXPECT_EQ(info["colors"].size(), 6u);
}

TEST(HostEventsTest, EachModelIsToldWithTheHostsTypeNumberAndItsKeyGrid) {
    const struct {
        const char* id;
        int type;
        int columns;
        int rows;
        int dials;
    } models[] = {
        {"keypad", 0, 5, 3, 0}, {"keypad6", 1, 3, 2, 0}, {"keypad32", 2, 8, 4, 0},
        {"dials", 7, 4, 2, 4},  {"dials6", 13, 9, 4, 6},
    };
    // A model added to the deck without a row in this table fails here, before the loop could pass
    // over it.
    ASSERT_EQ(DeviceModels().size(), std::size(models));
    for (const auto& expected : models) {
        SCOPED_TRACE(expected.id);
        const DeviceModel* model = FindDeviceModel(expected.id);
        // The pointer is dereferenced below, so a failed lookup has to end the test.
        ASSERT_NE(model, nullptr);
        // Dials are checked on the model itself because the device's JSON has no member for them:
        // "dials" is told as 4 columns by 2 rows, and its 4 dials appear nowhere in it.
        EXPECT_EQ(model->dials, expected.dials);
        const json size = {{"columns", expected.columns}, {"rows", expected.rows}};
        EXPECT_EQ(host_events::DeviceInfo(*model),
                  json({{"name", "Virtual Deck"}, {"size", size}, {"type", expected.type}}));
        // The list in the info text holds exactly one device, with the members of DeviceInfo plus
        // the id.
        EXPECT_EQ(host_events::Info(PluginManifest(), *model)["devices"],
                  json::array({{{"id", host_events::kDeviceId},
                                {"name", "Virtual Deck"},
                                {"size", size},
                                {"type", expected.type}}}));
    }
    // An unknown or empty id gives null, not the default model.
    EXPECT_EQ(FindDeviceModel("plus"), nullptr);
    EXPECT_EQ(FindDeviceModel(""), nullptr);
}

TEST(HostEventsTest, IdentifiersAreThirtyTwoUpperCaseHexDigitsAndDoNotRepeat) {
    std::set<std::string> seen;
    for (int count = 0; count < 1000; ++count) {
        const std::string identifier = host_events::NewIdentifier();
        ASSERT_EQ(identifier.size(), 32u) << identifier;
        for (const char digit : identifier) {
            // Lower-case a to f fail both halves of this test. The cast is needed because isdigit
            // is undefined for a negative char.
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(digit)) ||
                        (digit >= 'A' && digit <= 'F'))
                << identifier;
        }
        seen.insert(identifier);
    }
    // A set keeps equal strings once, so a single repeat would leave 999.
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
