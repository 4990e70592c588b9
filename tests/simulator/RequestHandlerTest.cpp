// The simulated Vorlane's request handling without sockets: the document
// semantics, faults, the call log and the controls.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RequestHandler.h"
#include "ShowFile.h"

using nlohmann::json;

namespace {

// Drives a RequestHandler with JSON text and ConnectionState objects where a server would have
// sockets. Send returns the raw response, while Call and ErrorOf build on it, parse the reply and
// fail the test when it is not of the expected kind. Document, faults and call log belong to the
// handler and are shared by its connections, whereas the selected layer belongs to one connection.
// GoogleTest builds a new fixture for each test, so nothing carries over between tests, but within
// one test the order of calls matters. The ShowFile tests at the end need no handler and look at
// loaded shows directly.
class Handler : public ::testing::Test {
protected:
    /// Layer 1: Clear Layer, Wide, Close, Wide; layer 2: Clear Layer, Intro;
    /// layers 3 to 5 hold only their Clear Layer.
    RequestHandler handler{
        show_file::FromJson({{"layers", {{"Wide", "Close", "Wide"}, {"Intro"}}}})};
    // The first number is the one the call log reports as "conn".
    ConnectionState first{1, 1, 0};
    ConnectionState second{2, 1, 0};

    RequestHandler::Response Send(ConnectionState& connection, const std::string& op,
                                  const json& args = json::array()) {
        // Each request is answered before the next is made, so they can all carry the same id.
        return handler.Handle(connection, json({{"id", 1}, {"op", op}, {"args", args}}).dump());
    }

    /// The result of a call; fails the test on an error reply.
    json Call(ConnectionState& connection, const std::string& op,
              const json& args = json::array()) {
        const RequestHandler::Response response = Send(connection, op, args);
        // A hung request has no reply to parse, so tests that expect one use Send.
        if (!response.reply) {
            ADD_FAILURE() << op << " gave no reply";
            return nullptr;
        }
        std::string line = *response.reply;
        // A reply may go on in further parts, and only the whole line is valid JSON.
        for (const std::string& part : response.continuation) line += part;
        const json reply = json::parse(line);
        EXPECT_FALSE(reply.contains("error")) << reply.dump();
        // A missing result reads as null, the same as an operation that returns nothing.
        return reply.value("result", json());
    }
    json Call(const std::string& op, const json& args = json::array()) {
        return Call(first, op, args);
    }

    /// The error text of a call that must fail.
    std::string ErrorOf(const std::string& op, const json& args) {
        const RequestHandler::Response response = Send(first, op, args);
        // No reply is read as an empty object, so it fails the check below instead of throwing on
        // an empty optional.
        const json reply = json::parse(response.reply.value_or("{}"));
        EXPECT_TRUE(reply.contains("error"))
            << op << " " << args.dump() << " answered " << reply.dump();
        return reply.value("error", "");
    }

    // Asks over a connection of its own, so the layers selected by `first` and `second` stay as
    // they are. It does leave two entries in the call log, under connection 99.
    int IdAt(int layer, int position) {
        ConnectionState reader{99, 1, 0};
        Call(reader, "SwitchLayer", {layer});
        return Call(reader, "GetShotIDByIndex", {position}).get<int>();
    }
};

}  // namespace

TEST_F(Handler, EveryOperationOfTheBindingIsAnsweredWithAResultOfItsShape) {
    // Each operation's arguments: a shot's position or identifier, a shot's
    // name, a switch. Asked with no layer selected and then with layer 1.
    const auto sample = [](automation::ValueType type) -> json {
        switch (type) {
            case automation::ValueType::Int:
                return 2;
            case automation::ValueType::Bool:
                return true;
            default:
                return "Wide";
        }
    };
    for (int layer : {0, 1}) {
        if (layer != 0) Call("SwitchLayer", {layer});
        // The operations act on one document in turn and may change what later ones answer, so
        // only the type of each result is checked, not its value.
        for (const automation::OperationInfo& operation : automation::AllOperations()) {
            if (operation.control) continue;
            json arguments = json::array();
            for (automation::ValueType type : operation.arguments)
                arguments.push_back(sample(type));
            const json result = Call(std::string(operation.name), arguments);
            EXPECT_TRUE(automation::IsOfType(operation.result, result))
                << operation.name << arguments.dump() << " on layer " << layer << " answered "
                << result.dump();
        }
    }
}

TEST_F(Handler, ShotsAreFoundByPositionFromOneOnTheSelectedLayer) {
    EXPECT_EQ(Call("GetShotCount"), 0);  // nothing selected yet
    EXPECT_EQ(Call("GetShotNameWithIndex", {1}), nullptr);
    EXPECT_EQ(Call("GetShotIDByIndex", {1}), 0);

    EXPECT_EQ(Call("SwitchLayer", {1}), true);
    // Three names were given for layer 1; the fourth shot is the Clear Layer put in front of them,
    // which takes position 1.
    EXPECT_EQ(Call("GetShotCount"), 4);
    const json names = {Call("GetShotNameWithIndex", {1}), Call("GetShotNameWithIndex", {2}),
                        Call("GetShotNameWithIndex", {3}), Call("GetShotNameWithIndex", {4})};
    EXPECT_EQ(names, json({"Clear Layer", "Wide", "Close", "Wide"}));
    // Position 5 is the first one past the four shots, and the largest int shows that no extreme
    // position wraps round to a valid one.
    for (int outside : {0, -1, 5, 2147483647}) {
        EXPECT_EQ(Call("GetShotNameWithIndex", {outside}), nullptr) << outside;
        EXPECT_EQ(Call("GetShotIDByIndex", {outside}), 0) << outside;
    }

    // Identifiers are positive and unique across the document.
    std::set<int> ids;
    for (int layer = 1; layer <= 5; ++layer) {
        // Layers 1 and 2 hold four and two shots and the others one each, nine identifiers in all.
        for (int position = 1; position <= (layer == 1 ? 4 : layer == 2 ? 2 : 1); ++position) {
            const int id = IdAt(layer, position);
            // Zero is the answer for a shot that is not found, so no real shot may have it.
            EXPECT_GT(id, 0);
            EXPECT_TRUE(ids.insert(id).second) << "identifier " << id << " appears twice";
        }
    }

    // The first shot of a name; names on other layers are not seen.
    EXPECT_EQ(Call("GetShotIDByName", {"Wide"}), IdAt(1, 2));
    EXPECT_EQ(Call("GetShotIDByName", {"Intro"}), 0);
    // Upper and lower case count as different.
    EXPECT_EQ(Call("GetShotIDByName", {"wide"}), 0);
}

TEST_F(Handler, EachConnectionHasItsOwnSelection) {
    EXPECT_EQ(Call(first, "SwitchLayer", {1}), true);
    EXPECT_EQ(Call(second, "SwitchLayer", {2}), true);
    // A selection shared between connections would give 2 here, since layer 2 was chosen last.
    EXPECT_EQ(Call(first, "GetShotCount"), 4);
    EXPECT_EQ(Call(second, "GetShotCount"), 2);
}

TEST_F(Handler, AFailedLayerSwitchLeavesNoLayerSelected) {
    ASSERT_EQ(Call("SwitchLayer", {1}), true);
    for (int layer : {0, 6, -1}) {
        EXPECT_EQ(Call("SwitchLayer", {layer}), false) << layer;
        // Shot operations must not act on the layer selected before.
        EXPECT_EQ(Call("GetShotIDByIndex", {2}), 0);
        // Selects layer 1 again so that the next failing switch has a selection to lose; without
        // it the later rounds would prove nothing.
        ASSERT_EQ(Call("SwitchLayer", {1}), true);
    }
    Call("sim.EnableLayer", {3, false});
    EXPECT_EQ(Call("SwitchLayer", {3}), false);
    // The loop ended with layer 1 selected, so a count of 0 rather than 4 shows that refusing a
    // disabled layer also drops the selection.
    EXPECT_EQ(Call("GetShotCount"), 0);

    // Disabling the selected layer takes it away from its users too.
    ASSERT_EQ(Call("SwitchLayer", {1}), true);
    Call("sim.EnableLayer", {1, false});
    EXPECT_EQ(Call("GetShotCount"), 0);
    Call("sim.EnableLayer", {1, true});
    // No new SwitchLayer was needed: the connection keeps its selection while the layer is
    // disabled and sees the shots again once it is back.
    EXPECT_EQ(Call("GetShotCount"), 4);
    // The state's array counts from zero, so index 2 is layer 3, still disabled from above.
    EXPECT_EQ(Call("sim.State")["layers"][2]["enabled"], false);
}

TEST_F(Handler, PreviewLiveAndGo) {
    // IdAt selects layers only on its own connection, so `first` still has none selected when the
    // shots are activated.
    const int wide = IdAt(1, 2);
    const int close = IdAt(1, 3);
    const int intro = IdAt(2, 2);
    EXPECT_EQ(Call("SetActiveShot", {wide}), true);  // works without selecting the layer
    EXPECT_EQ(Call("SetActiveShot", {intro}), true);
    EXPECT_EQ(Call("SetActiveShot", {987654}), false);
    EXPECT_EQ(Call("SetActiveShot", {0}), false);
    EXPECT_EQ(Call("IsShotIDInPreview", {wide}), true);
    // Being active means being in preview: the shot is not live yet, as the next line shows.
    EXPECT_EQ(Call("IsActiveShot", {wide}), true);
    EXPECT_EQ(Call("IsShotIDLive", {wide}), false);

    // One Go takes the previews of all layers live, here Wide on layer 1 and Intro on layer 2.
    Call("Go");
    EXPECT_EQ(Call("IsShotIDLive", {wide}), true);
    EXPECT_EQ(Call("IsShotIDLive", {intro}), true);
    EXPECT_EQ(Call("IsShotIDInPreview", {wide}), true);  // preview stays

    // One preview per layer: a new one replaces the old; live waits for Go.
    Call("SetActiveShot", {close});
    EXPECT_EQ(Call("IsShotIDInPreview", {wide}), false);
    EXPECT_EQ(Call("IsShotIDInPreview", {close}), true);
    EXPECT_EQ(Call("IsShotIDLive", {wide}), true);
    // Intro is on layer 2, so the change of preview on layer 1 does not touch it.
    EXPECT_EQ(Call("IsShotIDInPreview", {intro}), true);

    // With auto-live on, activating puts the shot live at once.
    Call("SetAutoLive", {true});
    EXPECT_EQ(Call("IsAutoLiveOn"), true);
    Call("SetActiveShot", {wide});
    EXPECT_EQ(Call("IsShotIDLive", {wide}), true);
    EXPECT_EQ(Call("IsShotIDLive", {close}), false);

    const json layer = Call("sim.State")["layers"][0];
    // Preview and live are given as shot identifiers, with 0 for none.
    EXPECT_EQ(layer["preview"], wide);
    EXPECT_EQ(layer["live"], wide);
    EXPECT_EQ(Call("sim.State")["layers"][2]["live"], 0);  // no preview there, Go left it alone
}

TEST_F(Handler, BroadcastRecordAndReadiness) {
    struct Step {
        const char* op;
        const char* query;
        bool expected;
    };
    // Each step starts from the state the one before it left. Starting twice stays on, while a
    // toggle flips whatever it finds, so the order of the rows decides the expected values.
    const Step steps[] = {
        {"StartBroadcast", "IsBroadcasting", true},   {"StartBroadcast", "IsBroadcasting", true},
        {"ToggleBroadcast", "IsBroadcasting", false}, {"ToggleBroadcast", "IsBroadcasting", true},
        {"StopBroadcast", "IsBroadcasting", false},   {"StartRecording", "IsRecording", true},
        {"ToggleRecord", "IsRecording", false},       {"ToggleRecord", "IsRecording", true},
        {"StopRecording", "IsRecording", false},
    };
    for (const Step& step : steps) {
        // These operations return null, so their effect can only be read through the query that
        // follows.
        EXPECT_EQ(Call(step.op), nullptr);
        EXPECT_EQ(Call(step.query), step.expected) << "after " << step.op;
    }
    EXPECT_EQ(Call("IsVorlaneRunning"), true);
    EXPECT_EQ(Call("Initialize"), true);
    Call("sim.SetReady", {false});
    EXPECT_EQ(Call("Initialize"), false);
    // Not being ready changes the answer of Initialize; SwitchDocument is still judged by its
    // argument, with 1 accepted and 2 refused.
    EXPECT_EQ(Call("SwitchDocument", {1}), true);
    EXPECT_EQ(Call("SwitchDocument", {2}), false);
}

TEST_F(Handler, SetLayerKeepsTheIdentifiersOfNamesThatStay) {
    const int clear = IdAt(1, 1);
    const int firstWide = IdAt(1, 2);
    const int close = IdAt(1, 3);
    const int secondWide = IdAt(1, 4);
    // Makes Close live and then puts the second Wide in preview, so that the new list removes the
    // live shot and keeps the previewed one.
    Call("SetActiveShot", {close});
    Call("Go");
    Call("SetActiveShot", {secondWide});

    // The layer had two shots named Wide and now gets three: the first two take over the old
    // identifiers, while the third and New need fresh ones. With Clear Layer in front, the five
    // names make six shots.
    Call("sim.SetLayer", {1, {"Wide", "New", "Wide", "Wide", ""}});
    const json shots = Call("sim.State")["layers"][0]["shots"];
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_EQ(shots[0], json({{"id", clear}, {"name", "Clear Layer"}}));
    EXPECT_EQ(shots[1]["id"], firstWide);  // repeated names pair up in order
    EXPECT_EQ(shots[3]["id"], secondWide);
    std::set<int> seen;
    for (const json& shot : shots) EXPECT_TRUE(seen.insert(shot["id"].get<int>()).second);
    // The identifier of the removed shot is not given to a new one, so a client still holding it
    // cannot activate a different shot by mistake.
    EXPECT_FALSE(seen.count(close));
    EXPECT_EQ(shots[5]["name"], "");

    const json layer = Call("sim.State")["layers"][0];
    EXPECT_EQ(layer["live"], 0);  // Close is gone, so it is no longer live
    EXPECT_EQ(layer["preview"], secondWide);
    EXPECT_EQ(Call("SetActiveShot", {close}), false);
}

TEST_F(Handler, ControlsRefuseBadArguments) {
    // Layers run from 1 to 5, so 0, 6 and 9 are all outside. The faults are refused for an unknown
    // operation, a control as target, an unknown kind and a negative delay.
    const struct {
        const char* op;
        json args;
    } cases[] = {
        {"sim.SetLayer", {0, json::array()}},    {"sim.SetLayer", {6, {"a"}}},
        {"sim.EnableLayer", {9, true}},          {"sim.Fault", {"NoSuchOp", "error", 0}},
        {"sim.Fault", {"sim.State", "hang", 0}}, {"sim.Fault", {"Go", "explode", 0}},
        {"sim.Fault", {"Go", "delay", -5}},
    };
    // Only the presence of an error text is required, so its wording may change.
    for (const auto& c : cases) EXPECT_FALSE(ErrorOf(c.op, c.args).empty());
}

TEST_F(Handler, InjectedFaults) {
    // The last argument is the delay in milliseconds, which matters only for the kind "delay".
    Call("sim.Fault", {"IsShotIDLive", "error", 0});
    EXPECT_EQ(ErrorOf("IsShotIDLive", {1}), "injected fault");
    EXPECT_EQ(Call("IsBroadcasting"), false);  // other operations are untouched

    Call("sim.Fault", {"*", "hang", 0});
    // Send is used because Call would report the missing reply as a failure.
    EXPECT_FALSE(Send(first, "IsBroadcasting").reply.has_value());
    EXPECT_EQ(ErrorOf("IsShotIDLive", {1}), "injected fault");  // its own fault wins over "*"
    EXPECT_EQ(Call("sim.State")["ready"], true);                // controls always answer

    // Replaces the hang set for "*" before; the fault of IsShotIDLive stays in place beside it.
    Call("sim.Fault", {"*", "delay", 250});
    const RequestHandler::Response delayed = Send(first, "StartBroadcast");
    // The handler does not wait itself but returns the delay together with the finished reply.
    EXPECT_EQ(delayed.delay, std::chrono::milliseconds(250));
    EXPECT_TRUE(delayed.reply.has_value());
    EXPECT_EQ(Call("sim.State")["broadcasting"], true);  // the effect does not wait

    // A hung request does nothing.
    Call("sim.Fault", {"StopBroadcast", "hang", 0});
    EXPECT_FALSE(Send(first, "StopBroadcast").reply.has_value());
    EXPECT_EQ(Call("sim.State")["broadcasting"], true);

    Call("sim.Fault", {"StopBroadcast", "none", 0});
    EXPECT_EQ(Send(first, "StopBroadcast").delay,
              std::chrono::milliseconds(250));  // back under "*"
    Call("sim.Fault", {"*", "none", 0});        // clears every fault
    // This operation has had its own error fault since the start of the test, so a plain answer
    // shows that clearing "*" removed that one too.
    EXPECT_EQ(Call("IsShotIDLive", {1}), false);
    EXPECT_EQ(Send(first, "Go").delay, std::chrono::milliseconds(0));
}

TEST_F(Handler, TheCallLogListsBindingRequestsOnceOldestFirst) {
    // Taking the log empties it, so the list below starts with the next request.
    Call("sim.Calls");
    Call(first, "SwitchLayer", {2});
    Call(second, "GetShotIDByName", {"Intro"});
    Call(first, "sim.State");  // controls are not logged
    Call("sim.Fault", {"Go", "error", 0});
    // Send, since Call would fail the test on the error reply.
    Send(first, "Go");  // a failing request was still received
    // The operation exists, but its argument is a string where a layer number belongs, so the
    // request leaves no entry.
    handler.Handle(
        first,
        "{\"id\": 3, \"op\": \"SwitchLayer\", \"args\": [\"x\"]}");  // malformed: not a request
    EXPECT_EQ(Call("sim.Calls"), json::parse(R"([
        {"conn": 1, "op": "SwitchLayer", "args": [2]},
        {"conn": 2, "op": "GetShotIDByName", "args": ["Intro"]},
        {"conn": 1, "op": "Go", "args": []}])"));
    EXPECT_EQ(Call("sim.Calls"), json::array());
}

TEST_F(Handler, TheTimedCallLogGivesTheSameEntriesWithTheTimeEachRequestArrived) {
    Call("sim.Calls");
    // The time comes from the connection, not from a clock read while handling, so it can be
    // compared exactly. The log gives it in microseconds: 7 s is 7000000, and 3 ms later is
    // 7003000.
    first.requestArrived = std::chrono::steady_clock::time_point(std::chrono::seconds(7));
    Call(first, "SwitchLayer", {2});
    second.requestArrived = first.requestArrived + std::chrono::milliseconds(3);
    Call(second, "Go");
    EXPECT_EQ(Call("sim.TimedCalls"), json::parse(R"([
        {"conn": 1, "op": "SwitchLayer", "args": [2], "at": 7000000},
        {"conn": 2, "op": "Go", "args": [], "at": 7003000}])"));
    // Both controls hand out the one log.
    Call(first, "Go");
    // The untimed control takes the one entry, which leaves nothing for the timed one.
    EXPECT_EQ(Call("sim.Calls").size(), 1u);
    EXPECT_EQ(Call("sim.TimedCalls"), json::array());
}

TEST_F(Handler, QuitAnswersAndAsksTheServerToStop) {
    const RequestHandler::Response response = Send(first, "sim.Quit");
    // The flag only asks; the reply is still there to be sent before the server stops.
    EXPECT_TRUE(response.quit);
    EXPECT_EQ(json::parse(response.reply.value()), json({{"id", 1}, {"result", nullptr}}));
    // The flag belongs to the one response, and the handler goes on answering as before.
    EXPECT_FALSE(Send(first, "sim.State").quit);
}

TEST(ShowFile, TheSampleShowHasNamedShotsOnEveryLayer) {
    const json state = show_file::Sample().State();
    for (const json& layer : state["layers"]) {
        // Clear Layer and at least two more shots. The assertion ends the test before an empty
        // list could be indexed.
        ASSERT_GE(layer["shots"].size(), 3u);
        EXPECT_EQ(layer["shots"][0]["name"], "Clear Layer");
        for (const json& shot : layer["shots"])
            EXPECT_FALSE(shot["name"].get<std::string>().empty());
    }
}

TEST(ShowFile, ReadsSwitchesAndRefusesMalformedShows) {
    const json state =
        show_file::FromJson({{"layers", {{"A"}}}, {"autoLive", true}, {"recording", true}}).State();
    EXPECT_EQ(state["autoLive"], true);
    EXPECT_EQ(state["recording"], true);
    EXPECT_EQ(state["broadcasting"], false);
    // Clear Layer is added to the one name given, and layers the show does not mention exist with
    // Clear Layer alone. A switch left out is off.
    EXPECT_EQ(state["layers"][0]["shots"].size(), 2u);
    EXPECT_EQ(state["layers"][4]["shots"].size(), 1u);

    // In turn: not an object, six layers where five exist, layers that are not lists, names that
    // are not strings, a string for the list of layers, and a string for a switch.
    const json malformed[] = {
        json::array(),
        {{"layers", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}}},
        {{"layers", {"a", "b"}}},
        {{"layers", {{1, 2}}}},
        {{"layers", "a"}},
        {{"autoLive", "yes"}},
    };
    // The JSON library's own exceptions do not derive from std::runtime_error, so one that escaped
    // from FromJson would fail this check.
    for (const json& show : malformed)
        EXPECT_THROW(show_file::FromJson(show), std::runtime_error) << show.dump();
}
