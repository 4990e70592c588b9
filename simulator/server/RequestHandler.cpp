/*
 * Answers one request line at a time: the line is parsed, a configured fault is looked up, the
 * operation is carried out against the show, and the outcome is encoded as a reply line. Handle
 * does the framing, faults and logging, while Perform maps each operation to the show or to the
 * connection's own selection. Perform reports trouble by throwing, and Handle turns the exception
 * into an error reply. The show, the faults and the log are shared by all connections; the
 * selected document and layer travel in the ConnectionState passed in.
 */
#include "RequestHandler.h"

#include <stdexcept>
#include <utility>

namespace {

/// A request that was understood but cannot be carried out; its text becomes
/// the error reply.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The index must exist, because operator[] on a const JSON array does not check it. A string in
// that place makes get<int> throw, which Handle answers with an error reply.
int IntArgument(const nlohmann::json& arguments, std::size_t index) {
    return arguments[index].get<int>();
}

}  // namespace

RequestHandler::RequestHandler(Show initialShow) : show(std::move(initialShow)) {}

RequestHandler::Response RequestHandler::Handle(ConnectionState& connection,
                                                std::string_view line) {
    Response response;
    automation::ParsedRequest parsed = automation::ParseRequest(line);
    // An unreadable line is answered here and goes no further: it meets no fault, changes nothing
    // and is not logged.
    if (!parsed.request) {
        response.reply = automation::EncodeError(parsed.errorId, parsed.error);
        return response;
    }
    automation::Request& request = *parsed.request;
    const nlohmann::json id = request.id;
    const automation::OperationInfo& operation = *request.operation;
    FaultTable::Fault fault;
    // Control operations skip the lookup, so a fault set on "*" does not reach the sim.Fault call
    // that is to lift it.
    if (!operation.control) fault = faults.For(operation.name);
    switch (fault.mode) {
        // An injected error takes the place of the operation: Perform is not called, so a failed
        // SwitchLayer leaves the earlier selection standing.
        case FaultTable::Mode::Error:
            response.reply = automation::EncodeError(id, "injected fault");
            break;
        // The reply stays empty and the operation is not carried out, yet the request still
        // reaches the log below.
        case FaultTable::Mode::Hang:
            break;
        // The operation runs at once and only its reply is held back, so other clients can see the
        // change before the caller has its answer.
        case FaultTable::Mode::Delay:
        case FaultTable::Mode::None:
            response.delay = fault.delay;
            if (operation.operation == automation::Operation::SimCalls) {
                // The log may be tens of megabytes: it is written straight
                // into the reply line.
                std::vector<std::string> parts =
                    calls.Take(automation::ResultLineStart(id), automation::ResultLineEnd());
                response.reply = std::move(parts.front());
                response.continuation.assign(std::make_move_iterator(parts.begin() + 1),
                                             std::make_move_iterator(parts.end()));
                break;
            }
            // Catches refusals as well as the exceptions the JSON library throws for a wrong type,
            // so a bad argument costs the caller one error reply and not the whole server.
            try {
                nlohmann::json result = Perform(connection, request, response.quit);
                response.reply = automation::EncodeResult(id, result);
            } catch (const std::exception& error) {
                response.reply = automation::EncodeError(id, error.what());
            }
            break;
    }
    // Every binding request that arrived is logged, failed or not.
    if (!operation.control) calls.Record(connection.id, operation, request.arguments);
    return response;
}

// Checked again at each use, because the layer may have been disabled after it was selected. The
// selection itself is kept, so enabling the layer again makes it usable without another
// SwitchLayer. The number is tested first, which keeps 0 away from GetLayer.
int RequestHandler::UsableLayer(const ConnectionState& connection) const {
    if (!Show::IsLayerNumber(connection.layer) || !show.GetLayer(connection.layer).enabled)
        return 0;
    return connection.layer;
}

nlohmann::json RequestHandler::Perform(ConnectionState& connection,
                                       const automation::Request& request, bool& quit) {
    using automation::Operation;
    const nlohmann::json& arguments = request.arguments;
    switch (request.operation->operation) {
        case Operation::IsVorlaneRunning:
            return true;
        case Operation::Initialize:
            return show.ready;
        case Operation::SwitchDocument: {
            // There is one document; asking for another leaves the choice as it was.
            if (IntArgument(arguments, 0) != 1) return false;
            connection.document = 1;
            return true;
        }
        case Operation::SwitchLayer: {
            const int layer = IntArgument(arguments, 0);
            // A failed switch clears the selection, so that the following shot
            // operations find nothing rather than act on the previous layer.
            connection.layer =
                Show::IsLayerNumber(layer) && show.GetLayer(layer).enabled ? layer : 0;
            return connection.layer != 0;
        }
        case Operation::GetShotCount: {
            const int layer = UsableLayer(connection);
            return layer == 0 ? 0 : static_cast<int>(show.GetLayer(layer).shots.size());
        }
        case Operation::GetShotNameWithIndex: {
            const int layer = UsableLayer(connection);
            const Show::Shot* shot =
                layer == 0 ? nullptr : show.ShotAt(layer, IntArgument(arguments, 0));
            // Both branches are wrapped as JSON because a conditional needs one common type. A
            // missing shot gives null here, but 0 where an ID is asked for.
            return shot == nullptr ? nlohmann::json(nullptr) : nlohmann::json(shot->name);
        }
        case Operation::GetShotIDByIndex: {
            const int layer = UsableLayer(connection);
            const Show::Shot* shot =
                layer == 0 ? nullptr : show.ShotAt(layer, IntArgument(arguments, 0));
            return shot == nullptr ? 0 : shot->id;
        }
        case Operation::GetShotIDByName: {
            const int layer = UsableLayer(connection);
            return layer == 0 ? 0
                              : show.FindShot(layer, arguments[0].get_ref<const std::string&>());
        }
        // From here on the selected layer plays no part: these operations act on the one show, so
        // every client sees their effect.
        case Operation::SetActiveShot:
            return show.SetActiveShot(IntArgument(arguments, 0));
        // Both questions get the preview answer, so the two can never differ.
        case Operation::IsActiveShot:
        case Operation::IsShotIDInPreview:
            return show.IsInPreview(IntArgument(arguments, 0));
        case Operation::IsShotIDLive:
            return show.IsLive(IntArgument(arguments, 0));
        case Operation::Go:
            show.Go();
            return nullptr;
        case Operation::IsBroadcasting:
            return show.broadcasting;
        case Operation::IsRecording:
            return show.recording;
        case Operation::IsAutoLiveOn:
            return show.autoLive;
        case Operation::StartBroadcast:
            show.broadcasting = true;
            return nullptr;
        case Operation::StopBroadcast:
            show.broadcasting = false;
            return nullptr;
        case Operation::ToggleBroadcast:
            show.broadcasting = !show.broadcasting;
            return nullptr;
        case Operation::StartRecording:
            show.recording = true;
            return nullptr;
        case Operation::StopRecording:
            show.recording = false;
            return nullptr;
        case Operation::ToggleRecord:
            show.recording = !show.recording;
            return nullptr;
        case Operation::SetAutoLive:
            show.autoLive = arguments[0].get<bool>();
            return nullptr;
        case Operation::SimState:
            return show.State();
        case Operation::SimSetLayer: {
            const int layer = IntArgument(arguments, 0);
            // A bad layer number is an error here, whereas SwitchLayer merely answers false.
            if (!Show::IsLayerNumber(layer)) throw Refusal("layer must be 1 to 5");
            // The list is converted before SetLayer is entered, so an element that is not a string
            // throws while the layer is still unchanged.
            show.SetLayer(layer, arguments[1].get<std::vector<std::string>>());
            return nullptr;
        }
        case Operation::SimEnableLayer: {
            const int layer = IntArgument(arguments, 0);
            if (!Show::IsLayerNumber(layer)) throw Refusal("layer must be 1 to 5");
            show.EnableLayer(layer, arguments[1].get<bool>());
            return nullptr;
        }
        case Operation::SimSetReady:
            show.ready = arguments[0].get<bool>();
            return nullptr;
        case Operation::SimFault: {
            const std::string& target = arguments[0].get_ref<const std::string&>();
            const automation::OperationInfo* faulted = automation::FindOperation(target);
            // "*" passes without being a known operation. An unknown name and a control operation
            // are both refused.
            if (target != "*" && (faulted == nullptr || faulted->control)) {
                throw Refusal("sim.Fault applies to an operation of the binding or \"*\", not " +
                              target);
            }
            const std::optional<FaultTable::Mode> mode =
                FaultTable::ParseMode(arguments[1].get_ref<const std::string&>());
            if (!mode) throw Refusal("sim.Fault mode must be error, hang, delay or none");
            const int delay = IntArgument(arguments, 2);
            if (delay < 0) throw Refusal("sim.Fault delay must not be negative");
            // Set comes after all the checks, so a refused request leaves the earlier faults in
            // force.
            faults.Set(target, {*mode, std::chrono::milliseconds(delay)});
            return nullptr;
        }
        case Operation::SimCalls:  // answered by Handle, straight from the log
            break;
        case Operation::SimQuit:
            quit = true;
            return nullptr;
    }
    // Reached by a case that breaks out of the switch, or by an operation that has no case.
    throw Refusal("operation not served");
}
