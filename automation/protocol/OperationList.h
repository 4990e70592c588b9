#pragma once

// The operations of a running Vorlane that the binding drives, one line each:
//
//     X(name, result, argument, neutral)
//
//     name      the member of VorlaneBinding and of VorlaneBridge, and the request's "op"
//     result    what it returns: None, Bool, Int or Text
//     argument  what it takes: None, Bool, Int or Text (no operation takes more than one)
//     neutral   what the bridge returns instead when the call fails ({} when it returns nothing)
//
// Text is a string: UTF-8 `std::string` in VorlaneBridge, UTF-16 `ManagedString` in
// VorlaneBinding (where it may be null), a JSON string on the wire, where a Text result may also
// be null.
//
// The rest follows from this list: the protocol's operation table (Operations.h), the members
// of VorlaneBinding and the request each one sends, how the bridge finds those members in the
// binding library and forwards to them, the simulator's table of handlers, the operations fuzz
// target, and the tests that go through every operation. A new operation is its line here plus
// its meaning in the simulator: the member of RequestHandler named after it. Because the bridge's
// exported members are written out, it also needs its declaration in VorlaneBridge.h, and the
// exported-surface test its name.
//
// The simulator's own controls, which the binding never sends, have a list of their own below,
// in the same way: a new control is its line there plus the member of RequestHandler named
// after it.

// clang-format off
#define VORLANE_REQUESTS(X)                                  \
    X(IsVorlaneRunning,     Bool, None, false)               \
    X(Initialize,           Bool, None, false)               \
    X(SwitchDocument,       Bool, Int,  false)               \
    X(SwitchLayer,          Bool, Int,  false)               \
    X(GetShotCount,         Int,  None, 0)                   \
    X(GetShotNameWithIndex, Text, Int,  "")                  \
    X(GetShotIDByIndex,     Int,  Int,  0)                   \
    X(GetShotIDByName,      Int,  Text, 0)                   \
    X(SetActiveShot,        Bool, Int,  false)               \
    X(IsActiveShot,         Bool, Int,  false)               \
    X(IsShotIDInPreview,    Bool, Int,  false)               \
    X(IsShotIDLive,         Bool, Int,  false)               \
    X(Go,                   None, None, {})                  \
    X(IsBroadcasting,       Bool, None, false)               \
    X(IsRecording,          Bool, None, false)               \
    X(IsAutoLiveOn,         Bool, None, false)               \
    X(StartBroadcast,       None, None, {})                  \
    X(StopBroadcast,        None, None, {})                  \
    X(ToggleBroadcast,      None, None, {})                  \
    X(StartRecording,       None, None, {})                  \
    X(StopRecording,        None, None, {})                  \
    X(ToggleRecord,         None, None, {})                  \
    X(SetAutoLive,          None, Bool, {})

// Every operation the bridge forwards: the requests, and GarbageCollect, which sends nothing
// (the binding closes its connection; the next operation connects again).
#define VORLANE_BINDING_OPERATIONS(X)                        \
    VORLANE_REQUESTS(X)                                      \
    X(GarbageCollect,       None, None, {})

// The simulator's controls, one line each:
//
//     X(name, op, arguments, result)
//
//     name       the member of RequestHandler that carries it out, and its Operation
//     op         the request's "op"
//     arguments  the wire types of its arguments, in parentheses
//     result     the wire type of its result
//
// Wire types are those of Operations.h: Null, Bool, Int, String, StringList, Object, Array.
#define VORLANE_SIMULATOR_CONTROLS(X)                                   \
    X(SimState,       "sim.State",       (),                    Object) \
    X(SimSetLayer,    "sim.SetLayer",    (Int, StringList),     Null)   \
    X(SimEnableLayer, "sim.EnableLayer", (Int, Bool),           Null)   \
    X(SimSetReady,    "sim.SetReady",    (Bool),                Null)   \
    X(SimFault,       "sim.Fault",       (String, String, Int), Null)   \
    X(SimCalls,       "sim.Calls",       (),                    Array)  \
    X(SimTimedCalls,  "sim.TimedCalls",  (),                    Array)  \
    X(SimQuit,        "sim.Quit",        (),                    Null)
// clang-format on

/// `VORLANE_UNPARENTHESIZED arguments` gives a control's argument types without their
/// parentheses: `Int, StringList` for `(Int, StringList)`, nothing for `()`.
#define VORLANE_UNPARENTHESIZED(...) __VA_ARGS__

// VORLANE_IF_ARGUMENT(argument, tokens...) gives the tokens when the operation takes an argument
// and nothing when it takes None. It is how the members spell their parameter lists and pass
// their argument on:
//     name(VORLANE_IF_ARGUMENT(argument, int value))
//         gives Go() or SwitchLayer(int value);
//     Call(operation VORLANE_IF_ARGUMENT(argument, , value))
//         gives Call(operation) or Call(operation, value).
#define VORLANE_IF_ARGUMENT(argument, ...) VORLANE_IF_ARGUMENT_##argument(__VA_ARGS__)
#define VORLANE_IF_ARGUMENT_None(...)
#define VORLANE_IF_ARGUMENT_Bool(...) __VA_ARGS__
#define VORLANE_IF_ARGUMENT_Int(...) __VA_ARGS__
#define VORLANE_IF_ARGUMENT_Text(...) __VA_ARGS__

namespace automation {

/// What an operation takes or returns, before any side gives it a C++ type.
enum class Shape { None, Bool, Int, Text };

/// The C++ types one side gives each shape: bool and int everywhere, text as
/// that side carries it (`TextArgument` in, `TextResult` out). None has a void
/// result and no argument type.
template <Shape shape, typename TextArgument, typename TextResult>
struct ShapeTypes;
template <typename TextArgument, typename TextResult>
struct ShapeTypes<Shape::None, TextArgument, TextResult> {
    using Result = void;
};
template <typename TextArgument, typename TextResult>
struct ShapeTypes<Shape::Bool, TextArgument, TextResult> {
    using Argument = bool;
    using Result = bool;
};
template <typename TextArgument, typename TextResult>
struct ShapeTypes<Shape::Int, TextArgument, TextResult> {
    using Argument = int;
    using Result = int;
};
template <typename TextArgument, typename TextResult>
struct ShapeTypes<Shape::Text, TextArgument, TextResult> {
    using Argument = TextArgument;
    using Result = TextResult;
};

}  // namespace automation
