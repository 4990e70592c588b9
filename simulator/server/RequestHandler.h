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
#include "Show.h"

/// What one connection has chosen: its selection belongs to it alone, so two
/// clients never disturb each other.
struct ConnectionState {
    /// Numbers connections from 1 in the order they arrived, for sim.Calls.
    int id = 0;
    int document = 1;
    /// The selected layer, 0 for none.
    int layer = 0;
};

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

    const Show& GetShow() const { return show; }

private:
    nlohmann::json Perform(ConnectionState& connection, const automation::Request& request,
                           bool& quit);
    /// The selected layer when it can still be used, else 0.
    int UsableLayer(const ConnectionState& connection) const;

    /// The document every connection works on.
    Show show;
    FaultTable faults;
    CallLog calls;
};
