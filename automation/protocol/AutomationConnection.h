#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "AutomationError.h"
#include "ClientSocket.h"
#include "Endpoint.h"
#include "Framing.h"
#include "LineReader.h"
#include "Operations.h"

namespace automation {

/// How replies are read: the longest line taken (a longer one fails the call with
/// BadReply and closes the connection) and the parser of each line.
struct ReplyReading {
    /// Replies (a full sim.State of a large show in particular) may be far longer
    /// than requests; this only stops a broken peer from filling memory.
    static constexpr std::size_t kLongestReply = std::size_t{256} << 20;

    std::size_t longestReply = kLongestReply;
    /// Nothing when the line is not a well-formed reply.
    std::function<std::optional<Reply>(std::string_view line)> parse = ParseReply;
};

/// One client connection to the automation endpoint of a running Vorlane.
///
/// A call connects first when there is no connection, sends one request and
/// waits for its reply. Over TCP, connecting also reads the endpoint file
/// afresh and presents its token in the hello before anything else. Every
/// wait ends at the call's deadline (the time-out measured from the start of
/// the call): nothing here blocks without one.
/// After a failure other than an error reply (or a request refused before
/// sending) the connection is closed, and the next call connects again.
///
/// Not thread-safe: one thread at a time, or a lock around it.
///
///     automation::AutomationConnection vorlane;            // the default address
///     bool live = vorlane.Call(automation::Operation::IsShotIDLive, {7}).get<bool>();
///     nlohmann::json state = vorlane.Call(automation::Operation::SimState);
class AutomationConnection {
public:
    explicit AutomationConnection(AutomationAddress address = DefaultAddress(),
                                  std::chrono::milliseconds callTimeout = CallTimeout(),
                                  ReplyReading reading = ReplyReading());
    /// A connection to the Unix-domain socket at `socketPath`.
    explicit AutomationConnection(std::string socketPath,
                                  std::chrono::milliseconds callTimeout = CallTimeout(),
                                  ReplyReading reading = ReplyReading());
    ~AutomationConnection();

    AutomationConnection(AutomationConnection&& other) noexcept;
    AutomationConnection& operator=(AutomationConnection&& other) noexcept;
    AutomationConnection(const AutomationConnection&) = delete;
    AutomationConnection& operator=(const AutomationConnection&) = delete;

    const AutomationAddress& Address() const { return address; }
    std::chrono::milliseconds Timeout() const { return timeout; }
    bool IsConnected() const { return socket.IsOpen(); }

    /// Connects unless connected; throws AutomationError (ConnectFailed or
    /// Timeout) when it cannot within the time-out, ConnectFailed too when
    /// the endpoint file is missing or unusable or the token is refused.
    void Connect();

    /// Closes the connection, if any. Never throws.
    void Close() noexcept;

    /// Calls an operation of the table. The arguments are checked before
    /// sending and the result's shape after; returns the result.
    nlohmann::json Call(Operation operation,
                        const nlohmann::json& arguments = nlohmann::json::array());

    /// Calls by wire name, for names the table may not know; the result is
    /// returned as it came.
    nlohmann::json Call(std::string_view operation, const nlohmann::json& arguments);

    /// Writes bytes exactly as given (no line feed added); connects first
    /// when needed. For tests of what the endpoint does with odd input.
    void SendRaw(std::string_view bytes);

    /// Waits for the next line from the endpoint. Nothing when the endpoint
    /// closed the connection (or there is none); throws
    /// AutomationError::Timeout when no line came within `timeout`, and the
    /// connection stays open.
    std::optional<std::string> ReceiveLine(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;

    void ConnectBefore(Clock::time_point deadline);
    /// Reads the endpoint file, connects to its port and says hello.
    void ConnectTcpBefore(Clock::time_point deadline);
    void SendBefore(std::string_view bytes, Clock::time_point deadline);
    std::optional<std::string> ReceiveLineBefore(Clock::time_point deadline, bool closeOnTimeout);
    nlohmann::json Exchange(std::string_view operation, const nlohmann::json& arguments,
                            const OperationInfo* expected);

    AutomationAddress address;
    std::chrono::milliseconds timeout;
    ReplyReading reading;
    /// The connection, when there is one.
    ClientSocket socket;
    /// Bytes read from `socket` that do not yet form a whole line.
    LineReader reader;
    std::uint64_t nextId = 1;
};

}  // namespace automation
