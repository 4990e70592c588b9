/*
 * Turns one request line into one response and applies it to the show that the connections share.
 * Handle parses the line, looks up an injected fault, lets Perform pick the handler from a table
 * by the operation's number, and logs binding requests. Answer adapts the binding's handlers,
 * which take a connection and at most one value; AnswerControl adapts the simulator's controls,
 * which take the whole request and may write the reply themselves. The layer selection lives in
 * the caller's ConnectionState, while show, faults and call log belong to the handler, so a change
 * by one client is seen by the others.
 */
#include "RequestHandler.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

/// A request that was understood but cannot be carried out; its text becomes
/// the error reply.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The conversion does no range check, so callers test the value themselves. A string or null
// throws, which Handle turns into an error reply.
int IntArgument(const nlohmann::json& arguments, std::size_t index) {
    return arguments[index].get<int>();
}

/// A handler's argument from the request's argument of the same shape.
template <typename Parameter>
decltype(auto) ArgumentFrom(const nlohmann::json& argument) {
    // A text is passed on by reference into the request's own JSON, which Handle keeps until the
    // handler has returned, so a long argument is not copied.
    if constexpr (std::is_same_v<std::decay_t<Parameter>, std::string>) {
        return argument.get_ref<const std::string&>();
    } else {
        return argument.get<std::decay_t<Parameter>>();
    }
}

// Without this overload a bool would be promoted to int and reach the client as 1 or 0 instead of
// true or false.
nlohmann::json ResultOnTheWire(bool result) {
    return result;
}
nlohmann::json ResultOnTheWire(int result) {
    return result;
}
// An absent name becomes null, so the client can tell it from an empty one, which stays "".
nlohmann::json ResultOnTheWire(const std::optional<std::string>& result) {
    return result ? nlohmann::json(*result) : nlohmann::json(nullptr);
}

/// Calls `handler` with the request's arguments and gives its result as the
/// reply carries it.
template <typename Result, typename... Parameters>
nlohmann::json Invoke(RequestHandler& self,
                      Result (RequestHandler::*handler)(ConnectionState&, Parameters...),
                      ConnectionState& connection,
                      [[maybe_unused]] const nlohmann::json& arguments) {
    // A handler has no parameter or one: the pack expands to nothing or to a single read of the
    // first argument. With two parameters both would receive arguments[0].
    if constexpr (std::is_void_v<Result>) {
        (self.*handler)(connection, ArgumentFrom<Parameters>(arguments[0])...);
        return nullptr;
    } else {
        return ResultOnTheWire(
            (self.*handler)(connection, ArgumentFrom<Parameters>(arguments[0])...));
    }
}

// Taking the handler as a template argument gives handlers of different signatures one function
// type, which the table in Perform needs.
template <auto handler>
nlohmann::json Answer(RequestHandler& self, ConnectionState& connection,
                      const automation::Request& request, RequestHandler::Response&) {
    return Invoke(self, handler, connection, request.arguments);
}

// The connection is not passed on: a control works on the shared state, whichever client sends it.
template <auto control>
nlohmann::json AnswerControl(RequestHandler& self, ConnectionState&,
                             const automation::Request& request,
                             RequestHandler::Response& response) {
    return (self.*control)(request, response);
}

}  // namespace

RequestHandler::RequestHandler(Show initialShow) : show(std::move(initialShow)) {}

// A line that cannot be parsed is answered with the parser's error and goes no further: no fault
// applies to it and it is not logged. Otherwise the fault decides whether the operation runs, and
// an empty reply tells the server that the request hangs.
RequestHandler::Response RequestHandler::Handle(ConnectionState& connection,
                                                std::string_view line) {
    Response response;
    automation::ParsedRequest parsed = automation::ParseRequest(line);
    if (!parsed.request) {
        response.reply = automation::EncodeError(parsed.errorId, parsed.error);
        return response;
    }
    automation::Request& request = *parsed.request;
    const nlohmann::json id = request.id;
    const automation::OperationInfo& operation = *request.operation;
    FaultTable::Fault fault;
    // Controls are exempt, so after "*" was set to hang, sim.Fault still gets through to clear it.
    if (!operation.control) fault = faults.For(operation.name);
    switch (fault.mode) {
        case FaultTable::Mode::Error:
            response.reply = automation::EncodeError(id, "injected fault");
            break;
        // Neither this case nor the one above performs the operation, so the show stays as it was.
        case FaultTable::Mode::Hang:
            break;
        // The operation runs now and its reply alone is late: with a 250 ms delay on Go, the show
        // changes at once and the caller gets its answer 250 ms later.
        case FaultTable::Mode::Delay:
        case FaultTable::Mode::None:
            response.delay = fault.delay;
            try {
                nlohmann::json result = Perform(connection, request, response);
                // SimCalls and SimTimedCalls have filled the reply already; the null they return
                // must not replace it.
                if (!response.reply) response.reply = automation::EncodeResult(id, result);
            } catch (const std::exception& error) {
                // The delay is kept, so the error of a delayed operation is held back just like a
                // result.
                response.reply = automation::EncodeError(id, error.what());
            }
            break;
    }
    // Every binding request that arrived is logged, failed or not.
    if (!operation.control) {
        // The arrival time is the one Serve stored in the connection before it called Handle.
        calls.Record(connection.id, operation, request.arguments, connection.requestArrived);
    }
    return response;
}

// Checked again at each use because another client can disable the layer after it was selected.
// The number is tested first, so GetLayer is not asked for layer 0. The stored selection is not
// cleared: once the layer is enabled again, it counts again.
int RequestHandler::UsableLayer(const ConnectionState& connection) const {
    if (!Show::IsLayerNumber(connection.layer) || !show.GetLayer(connection.layer).enabled)
        return 0;
    return connection.layer;
}

const Show::Shot* RequestHandler::SelectedShotAt(const ConnectionState& connection,
                                                 int position) const {
    const int layer = UsableLayer(connection);
    return layer == 0 ? nullptr : show.ShotAt(layer, position);
}

nlohmann::json RequestHandler::Perform(ConnectionState& connection,
                                       const automation::Request& request, Response& response) {
    using Handler = nlohmann::json (*)(RequestHandler&, ConnectionState&,
                                       const automation::Request&, Response&);
    // In the order of the lists, which is the order of the operations' numbers.
    static constexpr Handler handlers[] = {
#define VORLANE_HANDLER_ENTRY(name, result, argument, neutral) &Answer<&RequestHandler::name>,
        VORLANE_REQUESTS(VORLANE_HANDLER_ENTRY)
#undef VORLANE_HANDLER_ENTRY
#define VORLANE_CONTROL_ENTRY(name, op, arguments, result) &AnswerControl<&RequestHandler::name>,
            VORLANE_SIMULATOR_CONTROLS(VORLANE_CONTROL_ENTRY)
#undef VORLANE_CONTROL_ENTRY
    };
    // The number is the index itself, so the operations must be numbered in the order of the two
    // lists, binding requests first and controls after them.
    const auto number = static_cast<std::size_t>(request.operation->operation);
    return handlers[number](*this, connection, request, response);
}

bool RequestHandler::IsVorlaneRunning(ConnectionState&) {
    return true;
}

// Changes nothing; sim controls decide the answer through SimSetReady.
bool RequestHandler::Initialize(ConnectionState&) {
    return show.ready;
}

bool RequestHandler::SwitchDocument(ConnectionState& connection, int document) {
    // There is one document; asking for another leaves the choice as it was.
    if (document != 1) return false;
    connection.document = 1;
    return true;
}

bool RequestHandler::SwitchLayer(ConnectionState& connection, int layer) {
    // A failed switch clears the selection, so that the following shot
    // operations find nothing rather than act on the previous layer.
    connection.layer = Show::IsLayerNumber(layer) && show.GetLayer(layer).enabled ? layer : 0;
    // After layer 2, a switch to a disabled layer 3 stores 0 and returns false, and GetShotCount
    // then gives 0.
    return connection.layer != 0;
}

// A result of 0 can mean an empty layer as well as no usable one.
int RequestHandler::GetShotCount(ConnectionState& connection) {
    const int layer = UsableLayer(connection);
    return layer == 0 ? 0 : static_cast<int>(show.GetLayer(layer).shots.size());
}

std::optional<std::string> RequestHandler::GetShotNameWithIndex(ConnectionState& connection,
                                                                int position) {
    const Show::Shot* shot = SelectedShotAt(connection, position);
    if (shot == nullptr) return std::nullopt;
    return shot->name;
}

// Here 0 stands for no shot, where the name lookup answers null.
int RequestHandler::GetShotIDByIndex(ConnectionState& connection, int position) {
    const Show::Shot* shot = SelectedShotAt(connection, position);
    return shot == nullptr ? 0 : shot->id;
}

int RequestHandler::GetShotIDByName(ConnectionState& connection, const std::string& name) {
    const int layer = UsableLayer(connection);
    return layer == 0 ? 0 : show.FindShot(layer, name);
}

// The selected layer plays no part: a shot is addressed by its id alone, as in the preview and
// live queries below.
bool RequestHandler::SetActiveShot(ConnectionState&, int shotId) {
    return show.SetActiveShot(shotId);
}

// Being active and being in preview are the same thing here, so this and IsShotIDInPreview give
// equal answers.
bool RequestHandler::IsActiveShot(ConnectionState&, int shotId) {
    return show.IsInPreview(shotId);
}

bool RequestHandler::IsShotIDInPreview(ConnectionState&, int shotId) {
    return show.IsInPreview(shotId);
}

bool RequestHandler::IsShotIDLive(ConnectionState&, int shotId) {
    return show.IsLive(shotId);
}

void RequestHandler::Go(ConnectionState&) {
    show.Go();
}

bool RequestHandler::IsBroadcasting(ConnectionState&) {
    return show.broadcasting;
}

bool RequestHandler::IsRecording(ConnectionState&) {
    return show.recording;
}

bool RequestHandler::IsAutoLiveOn(ConnectionState&) {
    return show.autoLive;
}

// Repeating a start or stop changes nothing, unlike a toggle, where requests from two clients
// cancel each other out.
void RequestHandler::StartBroadcast(ConnectionState&) {
    show.broadcasting = true;
}

void RequestHandler::StopBroadcast(ConnectionState&) {
    show.broadcasting = false;
}

void RequestHandler::ToggleBroadcast(ConnectionState&) {
    show.broadcasting = !show.broadcasting;
}

void RequestHandler::StartRecording(ConnectionState&) {
    show.recording = true;
}

void RequestHandler::StopRecording(ConnectionState&) {
    show.recording = false;
}

void RequestHandler::ToggleRecord(ConnectionState&) {
    show.recording = !show.recording;
}

void RequestHandler::SetAutoLive(ConnectionState&, bool on) {
    show.autoLive = on;
}

nlohmann::json RequestHandler::SimState(const automation::Request&, Response&) {
    return show.State();
}

nlohmann::json RequestHandler::SimSetLayer(const automation::Request& request, Response&) {
    const int layer = IntArgument(request.arguments, 0);
    // The throw leaves Perform before the show is touched, and Handle sends the text as the error
    // reply: layer 6 is refused and no layer changes.
    if (!Show::IsLayerNumber(layer)) throw Refusal("layer must be 1 to 5");
    show.SetLayer(layer, request.arguments[1].get<std::vector<std::string>>());
    return nullptr;
}

nlohmann::json RequestHandler::SimEnableLayer(const automation::Request& request, Response&) {
    const int layer = IntArgument(request.arguments, 0);
    if (!Show::IsLayerNumber(layer)) throw Refusal("layer must be 1 to 5");
    // Connections that selected this layer keep its number; UsableLayer treats it as 0 for as long
    // as the layer is disabled.
    show.EnableLayer(layer, request.arguments[1].get<bool>());
    return nullptr;
}

nlohmann::json RequestHandler::SimSetReady(const automation::Request& request, Response&) {
    show.ready = request.arguments[0].get<bool>();
    return nullptr;
}

nlohmann::json RequestHandler::SimFault(const automation::Request& request, Response&) {
    const nlohmann::json& arguments = request.arguments;
    const std::string& target = arguments[0].get_ref<const std::string&>();
    const automation::OperationInfo* faulted = automation::FindOperation(target);
    // For "*" the lookup result is not consulted. Controls are refused because Handle does not
    // look up faults for them, so such an entry would have no effect.
    if (target != "*" && (faulted == nullptr || faulted->control)) {
        throw Refusal("sim.Fault applies to an operation of the binding or \"*\", not " + target);
    }
    const std::optional<FaultTable::Mode> mode =
        FaultTable::ParseMode(arguments[1].get_ref<const std::string&>());
    if (!mode) throw Refusal("sim.Fault mode must be error, hang, delay or none");
    // The delay is read and checked for each mode, even where it goes unused. The table is set
    // after the last check, so a refused request leaves the faults as they were.
    const int delay = IntArgument(arguments, 2);
    if (delay < 0) throw Refusal("sim.Fault delay must not be negative");
    // Handle does not use the delay for error or hang: an injected error goes out at once.
    faults.Set(target, {*mode, std::chrono::milliseconds(delay)});
    return nullptr;
}

nlohmann::json RequestHandler::SimCalls(const automation::Request& request, Response& response) {
    // The log may be tens of megabytes: it is written straight into the reply line.
    std::vector<std::string> parts =
        calls.Take(automation::ResultLineStart(request.id), automation::ResultLineEnd());
    // Take returns at least one part, since it adds the closing bracket even for an empty log, so
    // front() exists. The rest must follow in the same order, as together they form one line.
    response.reply = std::move(parts.front());
    response.continuation.assign(std::make_move_iterator(parts.begin() + 1),
                                 std::make_move_iterator(parts.end()));
    return nullptr;
}

nlohmann::json RequestHandler::SimTimedCalls(const automation::Request& request,
                                             Response& response) {
    // This empties the same log as SimCalls, so a sim.Calls right after it returns just what
    // arrived in between.
    std::vector<std::string> parts =
        calls.Take(automation::ResultLineStart(request.id), automation::ResultLineEnd(), true);
    response.reply = std::move(parts.front());
    response.continuation.assign(std::make_move_iterator(parts.begin() + 1),
                                 std::make_move_iterator(parts.end()));
    return nullptr;
}

nlohmann::json RequestHandler::SimQuit(const automation::Request&, Response& response) {
    // The null result is still encoded as a reply, which the server sends before it stops.
    response.quit = true;
    return nullptr;
}
