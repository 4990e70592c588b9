// The virtual deck hosting a plugin written in JavaScript (the echo plugin,
// which reports every event it receives as a log line): how it starts the
// plugin, which events it sends and what it does with the plugin's commands
// and the settings pages' messages.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

using nlohmann::json;

// The echo plugin offers both actions, so a key that holds either one is announced to it with
// willAppear. Tests that need the plugin to draw, store settings or list names use the first; the
// second serves where a key with a context is enough.
constexpr const char* kEchoKey = "net.example.echo.key";
constexpr const char* kPlainKey = "net.example.echo.plain";

// A message without an "event" member yields "" and simply does not match. The argument must be a
// JSON object, because `value` throws on any other type.
bool IsEvent(const json& event, const std::string& name) {
    return event.value("event", "") == name;
}

// Runs a fresh deck, with its own folder and one connected deck page, for each test. Nothing
// starts until the test calls StartDeck, so a test can choose the profile first. What the plugin
// does is seen through the page, because the echo plugin reports its events as log lines that the
// deck passes on.
class DeckProgramTest : public ::testing::Test {
protected:
    // Waits for the plugin's registration, so that what a test does next meets a connected plugin.
    // The assertion needs a function that returns void; when it fails it leaves this helper, not
    // the calling test.
    void StartDeck(const std::string& profileText = "") {
        // With an empty text no file is written and the deck gets a path where nothing exists yet.
        // A given profile has to be on disk before the next line starts the process.
        if (!profileText.empty()) WriteFile(folder / "profile.json", profileText);
        deck = std::make_unique<DeckProcess>(EchoPluginFolder(), folder / "profile.json");
        page = std::make_unique<DeckPeer>(*deck);
        ASSERT_TRUE(page->WaitForLog("The plugin registered"));
    }

    // Gives the JSON the echo plugin logs about its own start, or null when the line does not come
    // in time, so callers check `is_object()` before reading members.
    json Started() {
        auto line = page->WaitFor([](const json& message) {
            // The type is tested first because `message["line"]` on a const object requires that
            // member to exist. `rfind(text, 0) == 0` is a test for a prefix.
            return message.value("type", "") == "log" &&
                   message["line"].value("text", "").rfind("started ", 0) == 0;
        });
        if (!line) return json();
        // "started " is 8 characters long, so a line such as started {"argv": []} is parsed from
        // its opening brace.
        return json::parse((*line)["line"]["text"].get<std::string>().substr(8));
    }

    // Puts an action on a key and returns the deck's view of that key, including the context the
    // deck gave it. The result is null when no matching update comes in time; reading a context
    // from that as a string throws and so ends the test.
    json Place(int column, int row, const std::string& action) {
        // Counted before sending, so that an older update of the same key cannot be taken for the
        // answer to this request.
        const std::size_t before = page->Count();
        page->Send({{"type", "place"}, {"column", column}, {"row", row}, {"action", action}});
        auto update = page->WaitForAfter(before, [&](const json& message) {
            return message.value("type", "") == "key" && message["key"]["column"] == column &&
                   message["key"]["row"] == row && message["key"]["action"] == action;
        });
        return update ? (*update)["key"] : json();
    }

    // Members are destroyed in reverse order: the page disconnects first, then the deck stops, and
    // the folder with the profile goes last. Keep this order of declaration, as the deck uses the
    // folder while it runs.
    TemporaryFolder folder;
    std::unique_ptr<DeckProcess> deck;
    std::unique_ptr<DeckPeer> page;
};

TEST_F(DeckProgramTest, StartsThePluginAsTheHostDoes) {
    StartDeck();
    json started = Started();
    ASSERT_TRUE(started.is_object());
    const auto& argv = started["argv"];
    // Four pairs of a flag and its value. Index 3, the identifier after -pluginUUID, is left out
    // of the checks below because the test has no value to compare it with; index 7 holds the JSON
    // text after -info.
    ASSERT_EQ(argv.size(), 8u);
    EXPECT_EQ(argv[0], "-port");
    // Plugin, deck page and settings pages all connect to this one port; the path and the first
    // message tell them apart.
    EXPECT_EQ(argv[1], std::to_string(deck->Port()));
    EXPECT_EQ(argv[2], "-pluginUUID");
    EXPECT_EQ(argv[4], "-registerEvent");
    EXPECT_EQ(argv[5], "registerPlugin");
    EXPECT_EQ(argv[6], "-info");
    EXPECT_EQ(started["cwd"], EchoPluginFolder());

    json info = json::parse(argv[7].get<std::string>());
    for (const char* member : {"font", "language", "platform", "platformVersion", "version"}) {
        EXPECT_TRUE(info["application"].contains(member)) << member;
    }
    EXPECT_TRUE(info["colors"].is_object());
    EXPECT_EQ(info["devicePixelRatio"], 2);
    ASSERT_EQ(info["devices"].size(), 1u);
    const json& device = info["devices"][0];
    EXPECT_TRUE(device["id"].is_string());
    EXPECT_TRUE(device["name"].is_string());
    // Without a device in the profile the grid has 5 columns and 3 rows, counted from 0, so column
    // 4, row 2 is the last key. The positions used in the other tests stay within it.
    EXPECT_EQ(device["size"], json({{"columns", 5}, {"rows", 3}}));
    EXPECT_EQ(device["type"], 0);
    // Comparing whole objects also fails on an additional member, which checks of single members
    // would let through.
    EXPECT_EQ(info["plugin"], json({{"uuid", "echo"}, {"version", "0.1.0.0"}}));
}

TEST_F(DeckProgramTest, TellsThePluginTheDeviceTheProfilePlays) {
    // Only the device name differs from a profile with nothing on it, so the type and size
    // expected below, 13 and 9 by 4 instead of 0 and 5 by 3, must come from that name.
    StartDeck(R"({"keys": [], "device": "dials6", "dials": []})");
    const json started = Started();
    ASSERT_TRUE(started.is_object());
    const json info = json::parse(started["argv"][7].get<std::string>());
    ASSERT_EQ(info["devices"].size(), 1u);
    EXPECT_EQ(info["devices"][0]["type"], 13);
    EXPECT_EQ(info["devices"][0]["size"], json({{"columns", 9}, {"rows", 4}}));
}

TEST_F(DeckProgramTest, ShowsKeysOfTheProfileToTheNewPlugin) {
    // Contexts written in the profile are kept, which lets the test tell the two keys apart by K1
    // and K2. Only the first has an action that the plugin offers.
    StartDeck(R"({"keys": [
        {"column": 4, "row": 2, "action": "net.example.echo.key", "context": "K1",
         "settings": {"mode": "name", "name": "Cam 1"}},
        {"column": 0, "row": 1, "action": "net.example.unknown", "context": "K2"}]})");
    // The plugin may have been told about the key before this line runs. That does not matter,
    // since the search covers the events from the start.
    auto appear =
        WaitForEchoedEvent(*page, [](const json& event) { return IsEvent(event, "willAppear"); });
    ASSERT_TRUE(appear);
    EXPECT_EQ((*appear)["action"], "net.example.echo.key");
    EXPECT_EQ((*appear)["context"], "K1");
    EXPECT_TRUE((*appear)["device"].is_string());
    EXPECT_EQ((*appear)["payload"], json::parse(R"({"settings": {"mode": "name", "name": "Cam 1"},
        "coordinates": {"column": 4, "row": 2}, "controller": "Keypad", "state": 0,
        "isInMultiAction": false})"));
    // An action the plugin does not offer stays on its key but is never announced.
    EXPECT_EQ(page->KeyAt(0, 1)["action"], "net.example.unknown");
    // An absence cannot be waited for, so this looks through the events that have arrived by the
    // time K1 was announced.
    for (const auto& event : EchoedEvents(*page)) {
        EXPECT_NE(event.value("context", ""), "K2");
    }
}

TEST_F(DeckProgramTest, PlacingMovingAndRemovingKeysTellsThePlugin) {
    StartDeck();
    json key = Place(1, 2, kEchoKey);
    ASSERT_TRUE(key.is_object());
    // The deck makes up the context when a key is placed. It stays with the key when the key
    // moves, so the searches below use it to follow the key.
    const std::string context = key["context"];
    EXPECT_FALSE(context.empty());

    auto appear = WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "willAppear") && event["context"] == context;
    });
    ASSERT_TRUE(appear);
    EXPECT_EQ((*appear)["action"], kEchoKey);
    EXPECT_EQ((*appear)["payload"]["coordinates"], json({{"column", 1}, {"row", 2}}));
    EXPECT_EQ((*appear)["payload"]["settings"], json::object());
    EXPECT_EQ((*appear)["payload"]["controller"], "Keypad");
    EXPECT_EQ((*appear)["payload"]["isInMultiAction"], false);

    // A move reaches the plugin as two events with the same context: willDisappear at 1, 2 and
    // willAppear at 3, 0. The searches compare coordinates too, because the context alone would
    // already match the first willAppear. The order of the two events is not checked.
    page->Send({{"type", "move"}, {"column", 1}, {"row", 2}, {"toColumn", 3}, {"toRow", 0}});
    auto reappear = WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "willAppear") && event["context"] == context &&
               event["payload"]["coordinates"] == json({{"column", 3}, {"row", 0}});
    });
    ASSERT_TRUE(reappear);
    EXPECT_TRUE(WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "willDisappear") && event["context"] == context &&
               event["payload"]["coordinates"] == json({{"column", 1}, {"row", 2}});
    }));

    page->Send({{"type", "remove"}, {"column", 3}, {"row", 0}});
    auto gone = WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "willDisappear") && event["context"] == context &&
               event["payload"]["coordinates"] == json({{"column", 3}, {"row", 0}});
    });
    ASSERT_TRUE(gone);
    // A key with nothing on it is still part of the page's view; its action is then the empty
    // string.
    EXPECT_EQ(page->KeyAt(3, 0)["action"], "");
}

TEST_F(DeckProgramTest, PressSendsKeyDownAndUpAndTheKeyShowsWhatThePluginDraws) {
    StartDeck();
    const std::string context = Place(0, 0, kEchoKey)["context"];
    ASSERT_TRUE(
        WaitForEchoedEvent(*page, [&](const json& event) { return IsEvent(event, "willAppear"); }));

    page->Send({{"type", "keyDown"}, {"column", 0}, {"row", 0}});
    page->Send({{"type", "keyUp"}, {"column", 0}, {"row", 0}});
    auto down =
        WaitForEchoedEvent(*page, [](const json& event) { return IsEvent(event, "keyDown"); });
    auto up = WaitForEchoedEvent(*page, [](const json& event) { return IsEvent(event, "keyUp"); });
    ASSERT_TRUE(down && up);
    EXPECT_EQ((*down)["context"], context);
    EXPECT_EQ((*down)["payload"]["coordinates"], json({{"column", 0}, {"row", 0}}));
    EXPECT_EQ((*down)["payload"]["controller"], "Keypad");

    // The plugin answers with setTitle, setImage and setSettings.
    auto drawn = page->WaitFor([](const json& message) {
        // Title and image come from separate commands, so an update in between may show just one
        // of them. The predicate waits for a key message that holds both.
        return message.value("type", "") == "key" &&
               message["key"]["title"] == "pressed 1\nline two" &&
               message["key"]["image"] == "data:image/png;base64,iVBORw0KGgo=";
    });
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(page->WaitFor([](const json& message) {
        return message.value("type", "") == "key" &&
               message["key"]["settings"] == json({{"presses", "1"}});
    }));
    // setSettings is stored but never echoed back to the plugin as didReceiveSettings.
    page->Send({{"type", "keyDown"}, {"column", 0}, {"row", 0}});
    // The first keyDown was sent before the plugin had stored anything, so only the second press
    // can carry presses = 1. That shows that the stored settings go out with later events.
    ASSERT_TRUE(WaitForEchoedEvent(*page, [](const json& event) {
        return IsEvent(event, "keyDown") &&
               event["payload"]["settings"] == json({{"presses", "1"}});
    }));
    // Runs after the second keyDown was echoed. Events are listed in order, so one that the deck
    // sent in reply to setSettings ahead of that press would be in the list by now.
    for (const auto& event : EchoedEvents(*page)) {
        EXPECT_FALSE(IsEvent(event, "didReceiveSettings")) << event;
    }
}

TEST_F(DeckProgramTest, PluginCommandsTheDeckDoesNotTakeAreRefusedVisibly) {
    StartDeck();
    const std::string context = Place(2, 1, kEchoKey)["context"];
    // The echo plugin sends whatever command a page asks it to.
    DeckPeer inspector(*deck, "/");
    // Registering with a key's context makes this connection the settings page of that key, and
    // the deck then forwards its sendToPlugin messages.
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    // Wraps a command in a message to the plugin, which sends the inner part back over its own
    // connection. The deck therefore sees the command as the plugin's, not as the settings page's.
    auto command = [&](const json& message) {
        inspector.Send(
            {{"event", "sendToPlugin"}, {"context", context}, {"payload", {{"command", message}}}});
    };
    command({{"event", "setImage"},
             {"context", context},
             {"payload", {{"image", "http://example.com/x.png"}}}});
    EXPECT_TRUE(page->WaitForLog("Ignored setImage with an image that is not a data URL"));
    command({{"event", "openUrl"}, {"payload", {{"url", "http://example.com"}}}});
    EXPECT_TRUE(page->WaitForLog("Ignored the plugin's command \"openUrl\""));
    // An array is valid JSON, so this is turned down for its type and not for its syntax.
    command({{"event", "setSettings"}, {"context", context}, {"payload", json::array({1, 2})}});
    EXPECT_TRUE(page->WaitForLog("Ignored setSettings whose settings are not an object"));
    // The log lines were waited for first, so the refused commands have been handled when the key
    // is looked at. It must still have the empty settings and image of a newly placed key.
    EXPECT_EQ(page->KeyAt(2, 1)["settings"], json::object());
    EXPECT_EQ(page->KeyAt(2, 1)["image"], "");
}

TEST_F(DeckProgramTest, APluginThatFloodsTheDeckIsNamedOnceInTheLog) {
    StartDeck();
    const std::string context = Place(3, 1, kPlainKey)["context"];
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    const json title = {{"event", "setTitle"}, {"context", context}, {"payload", {{"title", "x"}}}};
    // The plugin sends the inner command 400 times. The message names no context, as the deck
    // fills in the key that the page registered for.
    inspector.Send({{"event", "sendToPlugin"}, {"payload", {{"command", title}, {"repeat", 400}}}});
    ASSERT_TRUE(page->WaitForLog("WARNING: the plugin is flooding the deck"));
    // The flood goes on for a while; the deck still takes every message and
    // names the flood once.
    inspector.Send({{"event", "sendToPlugin"}, {"payload", {{"command", title}, {"repeat", 400}}}});
    // A title that differs from the flood's marks its end. Once the page shows it, the deck has
    // worked through the commands sent before it, and the warnings can be counted.
    const json last = {
        {"event", "setTitle"}, {"context", context}, {"payload", {{"title", "end"}}}};
    inspector.Send({{"event", "sendToPlugin"}, {"payload", {{"command", last}}}});
    ASSERT_TRUE(page->WaitFor([](const json& message) {
        return message.value("type", "") == "key" && message["key"]["title"] == "end";
    }));
    int warnings = 0;
    for (const auto& message : page->Messages()) {
        if (message.value("type", "") == "log" &&
            message["line"].value("text", "").find("flooding") != std::string::npos) {
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 1);
}

TEST_F(DeckProgramTest, PagePutsBackKeysAndSettingsItTookAway) {
    StartDeck();
    const json settings = {{"mode", "position"}, {"layer", "2"}, {"index", "3"}};
    // A key put back with its settings reaches the plugin with them at once.
    page->Send({{"type", "place"},
                {"column", 1},
                {"row", 1},
                {"action", kEchoKey},
                {"settings", settings}});
    // The column is enough to find the key, because the deck started empty and this is the only
    // key placed.
    auto appear = WaitForEchoedEvent(*page, [](const json& event) {
        return IsEvent(event, "willAppear") && event["payload"]["coordinates"]["column"] == 1;
    });
    ASSERT_TRUE(appear);
    EXPECT_EQ((*appear)["payload"]["settings"], settings);
    const std::string context = (*appear)["context"];

    // A change made on the settings page is marked as such for the deck page.
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    const json changed = {{"mode", "position"}, {"layer", "4"}, {"index", "1"}};
    inspector.Send({{"event", "setSettings"}, {"context", context}, {"payload", changed}});
    auto marked = page->WaitFor([&](const json& message) {
        return message.value("type", "") == "key" && message["key"]["settings"] == changed;
    });
    ASSERT_TRUE(marked);
    // The mark lets the deck page tell a change made on the settings page from one it asked for
    // itself.
    EXPECT_EQ(marked->value("changedBy", ""), "settingsPage");

    // The page undoes it: plugin and settings page both hear the old settings.
    // A request naming another key changes nothing.
    page->Send({{"type", "settings"},
                {"column", 1},
                {"row", 1},
                {"context", "ANOTHER-KEY"},
                {"settings", {{"wrong", "1"}}}});
    // Sent on the same connection after the request that names another key. When the effect of
    // this one is heard, the earlier one has been dealt with too, so the loop at the end can look
    // for traces of it.
    page->Send({{"type", "settings"},
                {"column", 1},
                {"row", 1},
                {"context", context},
                {"settings", settings}});
    EXPECT_TRUE(WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "didReceiveSettings") && event["payload"]["settings"] == settings;
    }));
    EXPECT_TRUE(inspector.WaitFor([&](const json& message) {
        return message.value("event", "") == "didReceiveSettings" &&
               message["payload"]["settings"] == settings;
    }));
    auto restored = page->WaitFor([&](const json& message) {
        return message.value("type", "") == "key" && message["key"]["settings"] == settings &&
               message["key"]["context"] == context;
    });
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->contains("changedBy"));
    for (const auto& message : page->Messages()) {
        if (message.value("type", "") == "key") {
            EXPECT_FALSE(message["key"]["settings"].contains("wrong"));
        }
    }
}

TEST_F(DeckProgramTest, SettingsPageExchangesSettingsAndMessagesWithThePlugin) {
    StartDeck();
    const std::string context = Place(4, 0, kEchoKey)["context"];
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});

    // The plugin is not told of the registration itself; it gets propertyInspectorDidAppear with
    // the context and action of the key.
    auto appeared = WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "propertyInspectorDidAppear") && event["context"] == context;
    });
    ASSERT_TRUE(appeared);
    EXPECT_EQ((*appeared)["action"], kEchoKey);
    // The echo plugin answers the page's appearance with a names list.
    auto names = inspector.WaitFor([](const json& message) {
        return message.value("event", "") == "sendToPropertyInspector";
    });
    ASSERT_TRUE(names);
    EXPECT_EQ((*names)["context"], context);
    // The markup has to arrive character for character. The deck passes the plugin's payload on
    // without escaping it, so whoever displays the name has to treat it as text.
    EXPECT_EQ((*names)["payload"]["names"][1], "<img src=x onerror=alert(1)>");

    const json settings = {{"mode", "position"}, {"layer", "2"}, {"index", "3"}, {"name", ""}};
    inspector.Send({{"event", "setSettings"}, {"context", context}, {"payload", settings}});
    // Settings stored by the settings page are sent to the plugin as didReceiveSettings. Settings
    // the plugin stores itself are not, as the test of key presses checks.
    auto received = WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "didReceiveSettings") && event["context"] == context;
    });
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["payload"]["settings"], settings);
    EXPECT_EQ((*received)["payload"]["coordinates"], json({{"column", 4}, {"row", 0}}));

    inspector.Send({{"event", "getSettings"}, {"context", context}});
    auto answer = inspector.WaitFor(
        [](const json& message) { return message.value("event", "") == "didReceiveSettings"; });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["payload"]["settings"], settings);

    // A page speaks for its own key only, whatever context it writes.
    inspector.Send(
        {{"event", "sendToPlugin"}, {"context", "SOMEONE-ELSE"}, {"payload", {{"hello", 1}}}});
    auto forwarded =
        WaitForEchoedEvent(*page, [](const json& event) { return IsEvent(event, "sendToPlugin"); });
    ASSERT_TRUE(forwarded);
    // The deck replaced SOMEONE-ELSE with the context the page registered for and added the
    // action, while the payload went through unchanged.
    EXPECT_EQ((*forwarded)["context"], context);
    EXPECT_EQ((*forwarded)["action"], kEchoKey);
    EXPECT_EQ((*forwarded)["payload"], json({{"hello", 1}}));

    // Settings the plugin stores reach the open page.
    page->Send({{"type", "keyDown"}, {"column", 4}, {"row", 0}});
    // The key held mode, layer, index and name before the press. That the page now receives
    // presses alone shows that setSettings replaces the settings as a whole and does not merge
    // them.
    auto pushed = inspector.WaitFor([](const json& message) {
        return message.value("event", "") == "didReceiveSettings" &&
               message["payload"]["settings"] == json({{"presses", "1"}});
    });
    EXPECT_TRUE(pushed);
}

TEST_F(DeckProgramTest, RegistrationsThatAreNotValidAreRefused) {
    StartDeck();
    // Two of the cases below name this real key, so that the missing token or the nesting is what
    // gets them refused, and not an unknown context.
    const std::string existing = Place(1, 2, kEchoKey)["context"];
    // An origin of "" sends no Origin header, and nullopt stands for the deck's own Origin.
    // Without the token the key is empty, so the peer skips the proof and sends its registration
    // straight away.
    const struct {
        const char* what;
        json registration;
        std::optional<std::string> origin;
        bool withToken;
    } cases[] = {
        {"plugin with a wrong identifier",
         {{"event", "registerPlugin"}, {"uuid", "WRONG"}},
         "",
         true},
        {"settings page of a key that does not exist",
         {{"event", "registerPropertyInspector"}, {"uuid", "NO-SUCH-KEY"}},
         std::nullopt,
         true},
        {"settings page without the page's token",
         {{"event", "registerPropertyInspector"}, {"uuid", existing}},
         "",
         false},
        {"no registration at all", {{"event", "keyDown"}}, "", true},
        {"a registration nested too deep",
         {{"event", "registerPropertyInspector"},
          {"uuid", existing},
          {"more", json::parse(std::string(100, '[') + std::string(100, ']'))}},
         "",
         true},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.what);
        // The connection itself must succeed, since the constructor throws otherwise. What is
        // tested is that the deck closes it after the registration.
        DeckPeer peer(deck->Port(), "/", refused.origin, refused.withToken ? deck->Token() : "");
        peer.Send(refused.registration);
        EXPECT_TRUE(peer.WaitForClose());
    }
    // The real plugin is still connected.
    const std::string context = Place(0, 2, kPlainKey)["context"];
    // A key placed now is announced only if the plugin's connection survived, so this also shows
    // that the peer with the wrong identifier did not take the plugin's place.
    EXPECT_TRUE(WaitForEchoedEvent(*page, [&](const json& event) {
        return IsEvent(event, "willAppear") && event["context"] == context;
    }));
}

// Parsing JSON is no risk, but copying and printing it recurse once per
// level: text nested a hundred thousand deep would take the deck's stack.
TEST_F(DeckProgramTest, DeeplyNestedMessagesAreRefusedAndTheDeckStaysSmall) {
    // A context fixed in the profile lets the messages below be written as plain text without
    // asking the deck for it first.
    StartDeck(R"({"keys": [{"column": 0, "row": 0, "action": "net.example.echo.key",
                            "context": "K1"}]})");
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", "K1"}});
    // nested(3) gives [[[]]]. Messages are put together as text because printing a JSON value this
    // deep would recurse in the test process as well.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The brackets sit inside two objects, the message and its payload, so settings(60) is 62
    // levels deep. That depth is accepted below, while the registration with 100 brackets, 101
    // levels deep, is refused in the test above.
    const auto settings = [&](int depth) {
        return R"({"event": "setSettings", "context": "K1", "payload": {"x": )" + nested(depth) +
               "}}";
    };
    // VmHWM is the peak of resident memory and does not fall when memory is freed, so even a short
    // rise between the two readings counts.
    const long before = ProcessStatus(deck->Process().Pid(), "VmHWM");
    // Two brackets per level make messages of about 40 kB and 200 kB. Both are dropped without
    // ending the settings page's connection, which is used again below.
    for (int depth : {20000, 100000}) {
        inspector.SendText(settings(depth));
    }
    const auto place = [&](int depth) {
        return R"({"type": "place", "column": 1, "row": 0, "x": )" + nested(depth) +
               R"(, "action": "net.example.echo.plain"})";
    };
    // About 40 kB, which a deck page may send: the message is refused for its depth, and the
    // connection stays open for the placement further down.
    page->SendText(place(20000));
    // A page says little: a message of 200 kB ends its connection.
    DeckPeer talkative(*deck);
    talkative.SendText(place(100000));
    EXPECT_TRUE(talkative.WaitForClose());
    // As deep as a message may go is kept, and saving it costs about its size.
    const std::string deepest = settings(60);
    inspector.SendText(deepest);
    inspector.Send({{"event", "getSettings"}, {"context", "K1"}});
    auto answer = inspector.WaitFor(
        [](const json& message) { return message.value("event", "") == "didReceiveSettings"; });
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["payload"]["settings"], json::parse(deepest)["payload"]);
    // The message is 181 characters long, which makes the limit 1386 bytes. Indenting 60 nested
    // arrays by two spaces per level would alone take more than 7000, so the settings have to be
    // saved compactly.
    EXPECT_LT(ReadFile(folder / "profile.json").size(), 2 * deepest.size() + 1024);
    // Place waits for its own update. The nested placement went out earlier on the same
    // connection, so it has been handled by then and key 1, 0 can be checked for being empty.
    const json placed = Place(2, 0, kPlainKey);
    EXPECT_TRUE(placed.is_object());
    EXPECT_EQ(page->KeyAt(1, 0)["action"], "");
    const long after = ProcessStatus(deck->Process().Pid(), "VmHWM");
    // Both readings are in kilobytes, so the peak may grow by less than 64 MB.
    EXPECT_LT(after - before, 64 * 1024) << "VmHWM " << before << " kB -> " << after << " kB";
}

TEST_F(DeckProgramTest, RestartsAPluginThatDiedAndShowsItsKeysAgain) {
    StartDeck();
    const std::string context = Place(2, 2, kEchoKey)["context"];
    ASSERT_TRUE(
        WaitForEchoedEvent(*page, [&](const json& event) { return IsEvent(event, "willAppear"); }));
    const int firstPid = page->WaitForConnectedPlugin().value_or(0);
    // Must hold before the kill below: a timeout gives 0, and kill with process 0 signals the
    // test's own process group.
    ASSERT_GT(firstPid, 0);

    // Taken before the kill. The first process already reported a willAppear with this context,
    // and skipping the events seen so far leaves only what the new process reports.
    const std::size_t seen = EchoedEvents(*page).size();
    ASSERT_EQ(kill(firstPid, SIGKILL), 0);
    // The 300 ms are the default restartDelayMs of DeckTuning; a change there has to be made in
    // these messages too.
    EXPECT_TRUE(page->WaitForLog("was ended by signal 9; restarting it in 300 ms"));
    auto restarting = page->WaitFor([](const json& m) {
        return m.value("type", "") == "plugin" && m["plugin"]["status"] == "restarting";
    });
    ASSERT_TRUE(restarting);
    EXPECT_EQ((*restarting)["plugin"]["restartDelayMs"], 300);

    // The search starts at the first message, where the old process is still shown as connected,
    // so the process id has to differ as well.
    auto again = page->WaitFor([&](const json& m) {
        return m.value("type", "") == "plugin" && m["plugin"]["connected"] == true &&
               m["plugin"]["pid"] != firstPid;
    });
    ASSERT_TRUE(again);
    // The new process hears about the key once more.
    EXPECT_TRUE(WaitForEchoedEvent(
        *page,
        [&](const json& event) {
            return IsEvent(event, "willAppear") && event["context"] == context;
        },
        seen));

    // A plugin that exits by itself is restarted just the same.
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    // Exit code 3 gives a log line that differs from the one about signal 9, so the earlier
    // restart cannot satisfy the wait.
    inspector.Send({{"event", "sendToPlugin"}, {"payload", {{"exit", 3}}}});
    EXPECT_TRUE(page->WaitForLog("The plugin exited with code 3; restarting it in 300 ms"));
}

TEST_F(DeckProgramTest, StopsCleanlyOnInterruptAndTakesThePluginAlong) {
    StartDeck();
    const int pluginPid = page->WaitForConnectedPlugin().value_or(0);
    ASSERT_GT(pluginPid, 0);
    // Stop sends SIGINT; a deck that does not end in time gives nullopt, which is not equal to 0.
    // The check after it uses signal 0, which sends nothing and only tells whether the process
    // exists. An unreaped child still counts as existing, so the failure of that call shows that
    // the deck collected it.
    EXPECT_EQ(deck->Stop(), 0);
    // The plugin was the deck's child; it is gone (reaped) once the deck ended.
    EXPECT_NE(kill(pluginPid, 0), 0);
}

// Starts the program directly, without the fixture, because DeckProcess throws when no address
// line comes. Each folder below has one defect that the expected message names.
TEST(DeckStartTest, RefusesToStartWithAClearMessage) {
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "broken");
    WriteFile(folder / "broken/manifest.json", "{\"Name\": \"x\",");
    std::filesystem::create_directories(folder / "no-code");
    WriteFile(folder / "no-code/manifest.json",
              R"({"Name": "x", "OS": [{"Platform": "linux"}], "Actions": [{"UUID": "a"}]})");
    std::filesystem::create_directories(folder / "no-program");
    // No file p.exe is created in the folder, and that is what the deck has to name.
    WriteFile(folder / "no-program/manifest.json",
              R"({"Name": "x", "OS": [{"Platform": "windows"}], "CodePath": "p.exe",)"
              R"( "Actions": [{"UUID": "a"}]})");
    std::filesystem::create_directories(folder / "deep");
    // The program p does not exist here either, yet the message expected is the one about nesting,
    // so the depth has to be checked before the program is looked for.
    WriteFile(folder / "deep/manifest.json",
              R"({"Name": "x", "CodePath": "p", "Actions": [{"UUID": "a"}], "More": )" +
                  std::string(1000, '[') + std::string(1000, ']') + "}");
    // A FIFO in the manifest's place once kept the deck waiting before it started.
    std::filesystem::create_directories(folder / "fifo");
    // Opening a FIFO for reading blocks until something opens it for writing, which nothing does
    // here. A deck that tried would run into the time limit below instead of exiting.
    ASSERT_EQ(::mkfifo((folder / "fifo/manifest.json").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "fifo-override");
    // A copy of the working plugin, so that the FIFO added next, in place of the Linux manifest,
    // is the only thing wrong with it.
    std::filesystem::copy(EchoPluginFolder(), folder / "fifo-override",
                          std::filesystem::copy_options::recursive);
    ASSERT_EQ(::mkfifo((folder / "fifo-override/manifest.linux.json").c_str(), 0600), 0);
    // In the messages / binds more tightly than +, so the path is joined first and then appended
    // to the text. Port 70000 lies above 65535, the highest TCP port.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "--plugin FOLDER is required"},
        {{"--plugin"}, "--plugin needs a value"},
        {{"--plugin", EchoPluginFolder(), "--port", "70000"}, "bad value '70000' for --port"},
        {{"--plugin", EchoPluginFolder(), "--frobnicate", "1"}, "unknown argument '--frobnicate'"},
        {{"--plugin", folder / "missing"}, "cannot read " + folder / "missing/manifest.json"},
        {{"--plugin", folder / "broken"}, "is not valid JSON"},
        {{"--plugin", folder / "no-code"}, "neither CodePathLin nor CodePath names a program"},
        {{"--plugin", folder / "no-program"},
         "CodePath names \"p.exe\", which is not a file in the folder"},
        {{"--plugin", folder / "deep"}, "nests deeper than 128 levels"},
        {{"--plugin", folder / "fifo"}, folder / "fifo/manifest.json is not a regular file"},
        {{"--plugin", folder / "fifo-override"},
         folder / "fifo-override/manifest.linux.json is not a regular file"},
    };
    for (const auto& start : cases) {
        SCOPED_TRACE(start.message);
        ChildProcess::Options options;
        options.program = build_paths::DeckProgram();
        // The profile is given in all cases, so a missing one cannot be what the deck complains
        // about.
        options.arguments = {"--profile", folder / "profile.json"};
        options.arguments.insert(options.arguments.end(), start.arguments.begin(),
                                 start.arguments.end());
        ChildProcess deck(options);
        // Waiting for the exit comes first, so that the output is read after the program has
        // ended. A refused start means exit code 2, the reason on stderr and nothing on stdout,
        // where a started deck prints its address.
        EXPECT_EQ(deck.WaitForExit(std::chrono::seconds(20)), 2);
        EXPECT_NE(deck.Stderr().find(start.message), std::string::npos) << deck.Stderr();
        EXPECT_EQ(deck.Stdout(), "");
    }
}

}  // namespace
