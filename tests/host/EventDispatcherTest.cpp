/*
 * Feeds single messages to DispatchMessage, with no connection involved, and compares the returned
 * DispatchOutcome with the calls a RecordingPlugin noted. A text frame that parses and names a
 * known event becomes one plugin call, with missing or mistyped members replaced by empty strings
 * or null. Other frames, malformed or too deeply nested text and unknown events end before the
 * plugin is reached, and an exception from an operation is turned into an outcome. The table tests
 * use a fresh plugin for each row, so earlier calls cannot count.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "EventDispatcher.h"
#include "RecordingPlugin.h"

namespace {

using nlohmann::json;
namespace opcode = websocketpp::frame::opcode;

const json kPayload = {{"settings", {{"layer", "2"}}}, {"isInMultiAction", false}};

DispatchOutcome DispatchText(const std::string& text, RecordingPlugin& plugin) {
    return DispatchMessage(opcode::text, text, plugin);
}

// Gives action, context, device and payload a value of their own, so a dispatcher that mixes up
// two of them, or passes one it should hold back, is noticed.
json ActionEvent(const std::string& event) {
    return {{"event", event},
            {"action", "net.nimbrel.vorlane.shot"},
            {"context", "CTX1"},
            {"device", "DEV1"},
            {"payload", kPayload}};
}

struct RouteCase {
    std::string event;
    RecordedCall expected;
};

TEST(EventDispatcher, EachEventReachesItsOperationWithItsArguments) {
    const std::string shot = "net.nimbrel.vorlane.shot";
    // The deviceDidDisconnect row is sent the same full message as the others, yet its action,
    // context and payload must be held back: only the device is passed on.
    const std::vector<RouteCase> cases = {
        {"didReceiveSettings", {"DidReceiveSettings", shot, "CTX1", kPayload, "DEV1"}},
        {"keyDown", {"KeyDown", shot, "CTX1", kPayload, "DEV1"}},
        {"keyUp", {"KeyUp", shot, "CTX1", kPayload, "DEV1"}},
        {"willAppear", {"WillAppear", shot, "CTX1", kPayload, "DEV1"}},
        {"willDisappear", {"WillDisappear", shot, "CTX1", kPayload, "DEV1"}},
        {"sendToPlugin", {"SendToPlugin", shot, "CTX1", kPayload, "DEV1"}},
        {"propertyInspectorDidAppear",
         {"PropertyInspectorDidAppear", shot, "CTX1", kPayload, "DEV1"}},
        {"applicationDidLaunch", {"ApplicationDidLaunch", shot, "CTX1", kPayload, "DEV1"}},
        {"applicationDidTerminate", {"ApplicationDidTerminate", shot, "CTX1", kPayload, "DEV1"}},
        {"deviceDidDisconnect", {"DeviceDidDisconnect", "", "", nullptr, "DEV1"}},
        // The host names no key or device: the whole computer woke.
        {"systemDidWakeUp", {"SystemDidWakeUp", "", "", nullptr, ""}},
    };
    for (const RouteCase& routeCase : cases) {
        SCOPED_TRACE(routeCase.event);
        RecordingPlugin plugin;
        EXPECT_EQ(DispatchText(ActionEvent(routeCase.event).dump(), plugin),
                  DispatchOutcome::Dispatched);
        // Comparing the whole list also catches a second call for the same message.
        EXPECT_EQ(plugin.Calls(), std::vector<RecordedCall>{routeCase.expected});
    }
}

TEST(EventDispatcher, DeviceDidConnectPassesTheDeviceInformation) {
    const json deviceInfo = {{"name", "Deck"}, {"size", {{"columns", 5}, {"rows", 3}}}};
    const std::vector<std::pair<json, json>> cases = {
        {{{"event", "deviceDidConnect"}, {"device", "DEV1"}, {"deviceInfo", deviceInfo}},
         deviceInfo},
        // Absent or not an object: null.
        {{{"event", "deviceDidConnect"}, {"device", "DEV1"}}, nullptr},
        {{{"event", "deviceDidConnect"}, {"device", "DEV1"}, {"deviceInfo", "Deck"}}, nullptr},
        // Its "payload" is not what it gets.
        {{{"event", "deviceDidConnect"}, {"device", "DEV1"}, {"payload", deviceInfo}}, nullptr},
    };
    for (const auto& [message, expectedInfo] : cases) {
        SCOPED_TRACE(message.dump());
        RecordingPlugin plugin;
        EXPECT_EQ(DispatchText(message.dump(), plugin), DispatchOutcome::Dispatched);
        const std::vector<RecordedCall> expected = {
            {"DeviceDidConnect", "", "", expectedInfo, "DEV1"}};
        EXPECT_EQ(plugin.Calls(), expected);
    }
}

TEST(EventDispatcher, MissingOrMistypedMembersAreReplaced) {
    struct Case {
        json message;
        RecordedCall expected;
    };
    // Action, context and device fall back to an empty string, the payload to null. An empty
    // object is still an object and is passed on as such, so an operation can meet both {} and
    // null.
    const std::vector<Case> cases = {
        {{{"event", "keyDown"}}, {"KeyDown", "", "", nullptr, ""}},
        {{{"event", "keyDown"}, {"payload", json::array({1, 2})}},
         {"KeyDown", "", "", nullptr, ""}},
        {{{"event", "keyDown"}, {"payload", "settings"}}, {"KeyDown", "", "", nullptr, ""}},
        {{{"event", "keyDown"}, {"payload", json::object()}},
         {"KeyDown", "", "", json::object(), ""}},
        {{{"event", "keyDown"}, {"action", 7}, {"context", nullptr}, {"device", {{"id", 1}}}},
         {"KeyDown", "", "", nullptr, ""}},
        // Identifiers the plugin does not offer still reach it: it decides.
        {{{"event", "keyDown"}, {"action", "com.example.other"}, {"context", "C"}},
         {"KeyDown", "com.example.other", "C", nullptr, ""}},
        // Unknown members are ignored.
        {{{"event", "keyUp"}, {"context", "C"}, {"state", 1}, {"extra", {1, 2}}},
         {"KeyUp", "", "C", nullptr, ""}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.message.dump());
        RecordingPlugin plugin;
        EXPECT_EQ(DispatchText(testCase.message.dump(), plugin), DispatchOutcome::Dispatched);
        EXPECT_EQ(plugin.Calls(), std::vector<RecordedCall>{testCase.expected});
    }
}

TEST(EventDispatcher, MessagesThatNameNoOperationAreDropped) {
    const std::vector<std::pair<std::string, DispatchOutcome>> cases = {
        {R"({"event":"KeyDown","context":"C"})", DispatchOutcome::UnknownEvent},
        {R"({"event":"keydown"})", DispatchOutcome::UnknownEvent},
        {R"({"event":"keyDown "})", DispatchOutcome::UnknownEvent},
        {R"({"event":"keyDownX"})", DispatchOutcome::UnknownEvent},
        {R"({"event":"keyDown\u0000"})", DispatchOutcome::UnknownEvent},
        {R"({"event":"titleParametersDidChange","context":"C"})", DispatchOutcome::UnknownEvent},
        {R"({"event":7})", DispatchOutcome::UnknownEvent},
        {R"({"context":"C","payload":{}})", DispatchOutcome::UnknownEvent},
        {R"(["keyDown"])", DispatchOutcome::UnknownEvent},
        {R"("keyDown")", DispatchOutcome::UnknownEvent},
        {"null", DispatchOutcome::UnknownEvent},
        {"", DispatchOutcome::Malformed},
        {"keyDown", DispatchOutcome::Malformed},
        {R"({"event":"keyDown")", DispatchOutcome::Malformed},
        {R"({"event":"keyDown"} trailing)", DispatchOutcome::Malformed},
        {R"({"event":"keyDown",})", DispatchOutcome::Malformed},
        {"{\"event\":\"keyDown\",\"context\":\"\xff\"}", DispatchOutcome::Malformed},
        {R"({'event':'keyDown'})", DispatchOutcome::Malformed},
    };
    for (const auto& [text, outcome] : cases) {
        SCOPED_TRACE(text);
        RecordingPlugin plugin;
        EXPECT_EQ(DispatchText(text, plugin), outcome);
        EXPECT_TRUE(plugin.Calls().empty());
    }
}

TEST(EventDispatcher, OnlyTextFramesReachThePlugin) {
    // This message would be dispatched as text, so the opcode alone decides.
    const std::string text = ActionEvent("keyDown").dump();
    for (const auto code :
         {opcode::binary, opcode::continuation, opcode::ping, opcode::pong, opcode::close}) {
        SCOPED_TRACE(code);
        RecordingPlugin plugin;
        EXPECT_EQ(DispatchMessage(code, text, plugin), DispatchOutcome::NotText);
        EXPECT_TRUE(plugin.Calls().empty());
    }
}

TEST(EventDispatcher, AnOperationThatThrowsEndsOnlyItsOwnMessage) {
    RecordingPlugin plugin;
    int throws = 0;
    plugin.afterRecording = [&](const RecordedCall& call) {
        if (call.context == "throw-std") throw std::runtime_error("non-numeric setting");
        if (call.context == "throw-json") {
            // A parse error raised inside the operation is the operation's failure and must not be
            // reported as Malformed.
            const json broken = json::parse("{");
            (void)broken;
        }
        // Throws an int, which a handler for std::exception would not catch.
        if (call.context == "throw-other") throw ++throws;
    };
    for (const std::string context : {"throw-std", "throw-json", "throw-other"}) {
        json message = ActionEvent("keyDown");
        message["context"] = context;
        EXPECT_EQ(DispatchText(message.dump(), plugin), DispatchOutcome::OperationFailed)
            << context;
    }
    EXPECT_EQ(DispatchText(ActionEvent("keyUp").dump(), plugin), DispatchOutcome::Dispatched);
    // Three failed calls and the keyUp make four, because the plugin records a call before the
    // hook throws.
    ASSERT_EQ(plugin.Calls().size(), 4u);
    EXPECT_EQ(plugin.Calls().back().operation, "KeyUp");
}

TEST(EventDispatcher, AbsurdlyDeepMessagesAreDroppedWithoutExhaustingTheStack) {
    // Deep enough that copying the payload recursively would overflow the
    // stack of the event thread.
    const size_t depth = 200000;
    // The brackets are balanced, so the text is valid JSON and its depth is the only ground for
    // Malformed.
    const std::string deep = R"({"event":"keyDown","payload":{"a":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}}";
    RecordingPlugin plugin;
    EXPECT_EQ(DispatchText(deep, plugin), DispatchOutcome::Malformed);
    EXPECT_TRUE(plugin.Calls().empty());

    // Right at the limit the message still goes through; brackets inside
    // strings do not count towards it.
    const size_t allowed = kMaximumMessageDepth - 2;
    // The context holds nine brackets that would push the count over the limit. The escaped quote
    // must not be taken for the end of the string, or the bracket behind it would count.
    const std::string atLimit = R"({"event":"keyDown","context":"[[[[{{{{\"[","payload":{"a":)" +
                                std::string(allowed, '[') + std::string(allowed, ']') + "}}";
    EXPECT_EQ(DispatchText(atLimit, plugin), DispatchOutcome::Dispatched);
    ASSERT_EQ(plugin.Calls().size(), 1u);
    EXPECT_EQ(plugin.Calls()[0].context, "[[[[{{{{\"[");
}

}  // namespace
