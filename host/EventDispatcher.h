#pragma once

#include <cstddef>
#include <string>
#include <websocketpp/frame.hpp>

class ESDBasePlugin;

/// What became of one message from the host.
enum class DispatchOutcome {
    Dispatched,       ///< the plugin operation for its event ran to the end
    NotText,          ///< a binary or control frame; never reaches the plugin
    Malformed,        ///< not JSON (or nested beyond `kMaximumMessageDepth`)
    UnknownEvent,     ///< no "event" string, or one that names no operation
    OperationFailed,  ///< the plugin operation threw; the exception was dropped
};

/// Deepest nesting of arrays and objects a message may have. Copying and
/// printing JSON recurses once per level, so an absurdly deep message could
/// otherwise exhaust the stack; the host's own messages are a few levels deep.
constexpr std::size_t kMaximumMessageDepth = 512;

/// Parses one message from the host and calls the one `ESDBasePlugin`
/// operation its "event" names, with "action", "context", "device" (empty
/// when absent or not strings) and "payload" (null when absent or not an
/// object); "deviceDidConnect" also gets "deviceInfo" (null likewise).
/// Event names match exactly and case-sensitively. Nothing escapes: a bad
/// message or an operation that throws ends the processing of this one
/// message, which is how the event loop keeps serving the next one.
DispatchOutcome DispatchMessage(websocketpp::frame::opcode::value opcode, const std::string& text,
                                ESDBasePlugin& plugin) noexcept;
