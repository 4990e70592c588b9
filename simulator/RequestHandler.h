#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CallLog.h"
#include "FaultTable.h"
#include "Framing.h"
#include "OperationList.h"
#include "Show.h"

/// What one connection has chosen: its selection belongs to it alone, so two
/// clients never disturb each other.
struct ConnectionState {
    /// Numbers connections from 1 in the order they arrived, for sim.Calls.
    int id = 0;
    int document = 1;
    /// The selected layer, 0 for none.
    int layer = 0;
    /// When the request being handled arrived, by the server's clock: the call log keeps it.
    std::chrono::steady_clock::time_point requestArrived{};
};

/// The C++ types of the handlers' arguments and results of each shape. A text
/// result of nothing becomes null on the wire.
template <automation::Shape shape>
using HandlerTypes = automation::ShapeTypes<shape, const std::string&, std::optional<std::string>>;

/// Turns request lines into reply lines against one show. Pure: no sockets,
/// no clock; the server decides when a delayed reply goes out.
class RequestHandler {
public:
    explicit RequestHandler(Show initialShow);

    struct Response {
        /// The reply line (with its line feed); nothing when the request hangs.
        std::optional<std::string> reply;
        /// The rest of the reply line, when it comes in parts (a long call
        /// log is handed over as it is kept rather than copied into one).
        std::vector<std::string> continuation;
        /// How long to hold the reply back.
        std::chrono::milliseconds delay{0};
        /// Set by sim.Quit: send the reply, then stop serving.
        bool quit = false;
    };

    Response Handle(ConnectionState& connection, std::string_view line);

private:
    /// Runs the request's handler and gives its result, which goes unused when the handler
    /// wrote the reply itself.
    nlohmann::json Perform(ConnectionState& connection, const automation::Request& request,
                           Response& response);

    // What the simulated Vorlane does with each operation of the list: one
    // handler each, named after it, called with the request's arguments once
    // they are known to fit. For example
    //     bool SwitchLayer(ConnectionState& connection, int value);
    //     std::optional<std::string> GetShotNameWithIndex(ConnectionState& connection, int value);
#define VORLANE_DECLARE_HANDLER(name, result, argument, neutral) \
    HandlerTypes<automation::Shape::result>::Result name(        \
        ConnectionState& connection VORLANE_IF_ARGUMENT(         \
            argument, , HandlerTypes<automation::Shape::argument>::Argument value));
    VORLANE_REQUESTS(VORLANE_DECLARE_HANDLER)
#undef VORLANE_DECLARE_HANDLER

    // What the simulator does with each of its own controls: one handler each, named after
    // it, called with the request once its arguments are known to fit. A handler returns the
    // result, or writes the whole reply into `response` itself (sim.Calls, whose log is too
    // large to copy); one that refuses throws. For example
    //     nlohmann::json SimSetLayer(const automation::Request& request, Response& response);
#define VORLANE_DECLARE_CONTROL(name, op, arguments, result) \
    nlohmann::json name(const automation::Request& request, Response& response);
    VORLANE_SIMULATOR_CONTROLS(VORLANE_DECLARE_CONTROL)
#undef VORLANE_DECLARE_CONTROL

    /// The selected layer when it can still be used, else 0.
    int UsableLayer(const ConnectionState& connection) const;
    /// The shot at `position` of the selected layer; nullptr when there is none.
    const Show::Shot* SelectedShotAt(const ConnectionState& connection, int position) const;

    /// The document every connection works on.
    Show show;
    FaultTable faults;
    CallLog calls;
};
