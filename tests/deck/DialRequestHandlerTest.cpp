// The four-dial device as the deck page drives it, without a socket: choosing the device,
// placing dials, and the exact events a turn, a push and a tap send to the plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "HostEvents.h"
#include "InProcessDeck.h"

namespace {

using nlohmann::json;

// The one dial action these tests place; the same id goes out in the placing request and must come
// back as the action of each dial event.
constexpr const char* kDial = "net.example.echo.dial";

// Each test starts with a connected plugin and two placed keys. FromPage hands one page message to
// the deck and returns what it would send as an Outbox, which ToPlugin, PluginEvents, ToPages and
// LogTexts then take apart by receiver and kind.
class DialRequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        deck.ConnectPlugin();
        // Columns and rows count from 0, so this is the last cell of the 5 × 3 keypad and lies
        // beyond the 4 × 2 grid of the four-dial device.
        keyOutside = deck.Place(4, 2, InProcessDeck::kEchoKey);
        keyInside = deck.Place(1, 1, InProcessDeck::kPlainKey);
    }

    /// Switches to the four-dial device and places the echo dial in `column`.
    std::string PlaceDial(int column, const json& settings = json::object()) {
        // When the four-dial device is already played this request changes nothing, so a test may
        // call PlaceDial after switching itself.
        deck.FromPage({{"type", "device"}, {"device", "dials"}});
        const Outbox outbox = deck.FromPage(
            {{"type", "placeDial"}, {"column", column}, {"action", kDial}, {"settings", settings}});
        const auto dials = ToPages(outbox, "dial");
        EXPECT_EQ(dials.size(), 1u);
        // The ASSERT macros cannot be used in a function that returns a value, so the size is only
        // expected above and an empty result is caught here, before dials[0] is read.
        return dials.empty() ? "" : dials[0]["dial"]["context"].get<std::string>();
    }

    InProcessDeck deck;
    // The contexts Place returned; events to the plugin name a key by its context, not by its
    // position.
    std::string keyOutside;
    std::string keyInside;
};

TEST_F(DialRequestHandlerTest, TheDeviceSwitchShowsAndHidesKeysAndIsSaved) {
    Outbox outbox = deck.FromPage({{"type", "device"}, {"device", "dials"}});
    // The key beyond the 4 × 2 grid leaves the screen; the one inside stays. The plugin
    // hears of the device in between, as of one unplugged and another plugged in.
    EXPECT_EQ(
        PluginEvents(outbox),
        (std::vector<std::string>{"willDisappear", "deviceDidDisconnect", "deviceDidConnect"}));
    // The positions follow the order just checked: 0 is the willDisappear, 2 the deviceDidConnect.
    EXPECT_EQ(ToPlugin(outbox)[0]["context"], keyOutside);
    EXPECT_EQ(ToPlugin(outbox)[2]["deviceInfo"]["type"], 7);
    const auto devices = ToPages(outbox, "device");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["deck"], json({{"columns", 4}, {"rows", 2}, {"device", "dials"}}));
    // One entry for each cell of the grid, 4 × 2 = 8, although only one placed key lies inside it;
    // likewise four dial entries while no dial is placed yet.
    EXPECT_EQ(devices[0]["keys"].size(), 8u);
    EXPECT_EQ(devices[0]["dials"].size(), 4u);
    EXPECT_EQ(deck.SavedProfile().device, "dials");
    // Kept, not lost: the key is still in the profile.
    EXPECT_EQ(deck.SavedProfile().keys.size(), 2u);

    // A key beyond the grid cannot be reached meanwhile.
    EXPECT_TRUE(deck.FromPage({{"type", "keyDown"}, {"column", 4}, {"row", 2}}).empty());

    const std::string dial = PlaceDial(2);
    outbox = deck.FromPage({{"type", "device"}, {"device", "keypad"}});
    // The way back mirrors the way there: what the old device showed leaves before it disconnects,
    // and what the new one shows appears only after it connects. The key inside both grids gets no
    // event either time.
    EXPECT_EQ(PluginEvents(outbox),
              (std::vector<std::string>{"willDisappear", "deviceDidDisconnect", "deviceDidConnect",
                                        "willAppear"}));
    EXPECT_EQ(ToPlugin(outbox)[0]["context"], dial);
    EXPECT_EQ(ToPlugin(outbox)[3]["context"], keyOutside);
    // A device without dials still sends the member, as an empty array.
    EXPECT_EQ(ToPages(outbox, "device")[0]["dials"], json::array());

    // Unknown devices and the device already played change nothing.
    EXPECT_TRUE(deck.FromPage({{"type", "device"}, {"device", "keypad"}}).empty());
    EXPECT_TRUE(deck.FromPage({{"type", "device"}, {"device", "plus"}}).empty());
}

TEST_F(DialRequestHandlerTest, EveryModelShowsItsOwnKeysAndDialsAndKeepsTheRest) {
    // A key in the far corner of the largest grid, and a dial on the sixth place.
    deck.FromPage({{"type", "device"}, {"device", "dials6"}});
    // The last cell of the 9 × 4 grid, which no other model has: keypad32 reaches row 3 but ends
    // at column 7. The six-dial device therefore has to be chosen before placing.
    const std::string corner = deck.Place(8, 3, InProcessDeck::kEchoKey);
    ASSERT_FALSE(corner.empty());
    const Outbox placed = deck.FromPage({{"type", "placeDial"}, {"column", 5}, {"action", kDial}});
    ASSERT_EQ(ToPages(placed, "dial").size(), 1u);

    const struct {
        const char* device;
        int type;
        int columns;
        int rows;
        std::size_t dials;
        bool cornerShown;
        bool sixthShown;
    } models[] = {
        {"keypad", 0, 5, 3, 0, false, false},   {"keypad6", 1, 3, 2, 0, false, false},
        {"keypad32", 2, 8, 4, 0, false, false}, {"dials", 7, 4, 2, 4, false, false},
        {"dials6", 13, 9, 4, 6, true, true},
    };
    // The order of the rows matters. The test enters on dials6, so the first row is a real switch,
    // and each row differs from the one before; a repeated device would send nothing and fail the
    // size check. With dials6 last, the corner key and the sixth dial must come back after four
    // models that hid them.
    for (const auto& model : models) {
        SCOPED_TRACE(model.device);
        const Outbox outbox = deck.FromPage({{"type", "device"}, {"device", model.device}});
        const auto device = ToPages(outbox, "device");
        ASSERT_EQ(device.size(), 1u);
        EXPECT_EQ(
            device[0]["deck"],
            json({{"columns", model.columns}, {"rows", model.rows}, {"device", model.device}}));
        EXPECT_EQ(device[0]["keys"].size(), static_cast<std::size_t>(model.columns * model.rows));
        EXPECT_EQ(device[0]["dials"].size(), model.dials);
        const std::vector<json> events = ToPlugin(outbox);
        // Found by name rather than position, because the number of willDisappear events ahead of
        // it depends on what the previous model showed.
        const auto connected = std::find_if(events.begin(), events.end(), [](const json& event) {
            return event["event"] == "deviceDidConnect";
        });
        // Has to stop the test, since the iterator is dereferenced next.
        ASSERT_NE(connected, events.end());
        EXPECT_EQ((*connected)["deviceInfo"]["type"], model.type);
        EXPECT_EQ((*connected)["deviceInfo"]["size"],
                  json({{"columns", model.columns}, {"rows", model.rows}}));
        // The corner key and the sixth dial reach the plugin only where the device has them.
        EXPECT_EQ(ToPlugin(deck.FromPage({{"type", "keyDown"}, {"column", 8}, {"row", 3}})).empty(),
                  !model.cornerShown);
        EXPECT_EQ(ToPlugin(deck.FromPage({{"type", "dialDown"}, {"column", 5}})).empty(),
                  !model.sixthShown);
        // Whatever the device, the profile keeps both.
        const Profile saved = deck.SavedProfile();
        EXPECT_EQ(saved.device, model.device);
        EXPECT_EQ(saved.dials.size(), 1u);
        // Searched by context because the profile also holds the two keys placed in SetUp.
        EXPECT_TRUE(std::any_of(saved.keys.begin(), saved.keys.end(),
                                [&](const ProfileKey& key) { return key.context == corner; }));
    }
}

TEST_F(DialRequestHandlerTest, ADialAppearsAsAnEncoderWithItsLayoutAndTriggerDescriptions) {
    deck.FromPage({{"type", "device"}, {"device", "dials"}});
    const Outbox outbox = deck.FromPage(
        {{"type", "placeDial"}, {"column", 3}, {"action", kDial}, {"settings", {{"layer", "2"}}}});
    ASSERT_EQ(ToPlugin(outbox).size(), 1u);
    const json appear = ToPlugin(outbox)[0];
    EXPECT_EQ(appear["event"], "willAppear");
    EXPECT_EQ(appear["payload"]["controller"], "Encoder");
    // A dial is placed by column alone; the plugin is told row 0.
    EXPECT_EQ(appear["payload"]["coordinates"], json({{"column", 3}, {"row", 0}}));
    EXPECT_EQ(appear["payload"]["settings"], json({{"layer", "2"}}));

    const json view = ToPages(outbox, "dial")[0]["dial"];
    EXPECT_EQ(view["layoutName"], "layouts/strip.json");
    // The page receives the layout's content beside its name.
    EXPECT_EQ(view["layout"]["id"], "echo-strip");
    EXPECT_EQ(view["triggerDescription"],
              json({{"rotate", "Turns"}, {"push", "Pushes"}, {"touch", "Taps"}}));
    ASSERT_EQ(deck.SavedProfile().dials.size(), 1u);
    EXPECT_EQ(deck.SavedProfile().dials[0].settings, json({{"layer", "2"}}));

    // Dial actions go on dials only, key actions on keys only.
    Outbox refused =
        deck.FromPage({{"type", "place"}, {"column", 0}, {"row", 0}, {"action", kDial}});
    // The whole list is compared, so the refusal must log exactly this one line. It names the
    // action by its title, while the refusal below quotes the requested id.
    EXPECT_EQ(LogTexts(refused),
              std::vector<std::string>{"The action \"Echo dial\" goes on a dial, not on a key."});
    refused =
        deck.FromPage({{"type", "placeDial"}, {"column", 0}, {"action", InProcessDeck::kEchoKey}});
    EXPECT_EQ(LogTexts(refused), std::vector<std::string>{
                                     "The plugin offers no dial action \"net.example.echo.key\"."});
}

TEST_F(DialRequestHandlerTest, TurnsPushesAndTapsReachThePluginWithExactlyTheHostsMembers) {
    const std::string dial = PlaceDial(1, {{"layer", "3"}});
    const json place = {{"controller", "Encoder"},
                        {"coordinates", {{"column", 1}, {"row", 0}}},
                        {"settings", {{"layer", "3"}}}};
    // Works on a copy, so place stays the bare payload that dialDown and dialUp expect.
    const auto with = [&](const json& extra) {
        json payload = place;
        payload.update(extra);
        return payload;
    };
    // Each row pairs a page request with the event and payload it must become. A missing pressed
    // counts as false. Ticks are cut to 100, and a tap at 900, -5 is moved to 199, 0, inside the
    // dial's part of the strip.
    const struct {
        json request;
        std::string event;
        json payload;
    } cases[] = {
        {{{"type", "dialRotate"}, {"column", 1}, {"ticks", -2}},
         "dialRotate",
         with({{"ticks", -2}, {"pressed", false}})},
        {{{"type", "dialRotate"}, {"column", 1}, {"ticks", 3}, {"pressed", true}},
         "dialRotate",
         with({{"ticks", 3}, {"pressed", true}})},
        // A wild turn is bounded.
        {{{"type", "dialRotate"}, {"column", 1}, {"ticks", 1000000}},
         "dialRotate",
         with({{"ticks", 100}, {"pressed", false}})},
        {{{"type", "dialDown"}, {"column", 1}}, "dialDown", place},
        {{{"type", "dialUp"}, {"column", 1}}, "dialUp", place},
        {{{"type", "touchTap"}, {"column", 1}, {"tapPos", {120, 40}}, {"hold", false}},
         "touchTap",
         with({{"tapPos", {120, 40}}, {"hold", false}})},
        {{{"type", "touchTap"}, {"column", 1}, {"tapPos", {900, -5}}, {"hold", true}},
         "touchTap",
         with({{"tapPos", {199, 0}}, {"hold", true}})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.request.dump());
        const Outbox outbox = deck.FromPage(test.request);
        ASSERT_EQ(ToPlugin(outbox).size(), 1u);
        // Comparing whole objects makes an extra member fail as surely as a missing one.
        EXPECT_EQ(ToPlugin(outbox)[0], json({{"event", test.event},
                                             {"action", kDial},
                                             {"context", dial},
                                             {"device", host_events::kDeviceId},
                                             {"payload", test.payload}}));
    }

    // No dial there, no column, no turn: nothing goes out.
    for (const json& request :
         {json{{"type", "dialDown"}, {"column", 0}}, json{{"type", "dialDown"}},
          json{{"type", "dialRotate"}, {"column", 1}, {"ticks", 0}},
          json{{"type", "dialRotate"}, {"column", 1}, {"ticks", "2"}},
          json{{"type", "dialDown"}, {"column", 4}}}) {
        // Ticks given as the text "2" are not converted, and column 4 is one past the last dial.
        // The entire outbox must be empty, so the pages get no log line either, unlike with a
        // refused placing.
        EXPECT_TRUE(deck.FromPage(request).empty()) << request.dump();
    }
}

}  // namespace
