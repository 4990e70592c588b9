#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Operations.h"

/// One JSON object per line, ended by a line feed. Requests are
/// {"id": N, "op": "Name", "args": [...]}; replies are {"id": N, "result": V}
/// or {"id": N, "error": "text"}. These functions take and give bytes only,
/// so the parsers can be tested and fuzzed without sockets.
namespace automation {

/// The deepest nesting of arrays and objects either side accepts in a line.
/// Parsing is iterative, but copying, comparing and printing a parsed value
/// recurse once per level, so a line nested a hundred thousand levels deep
/// would exhaust the stack of whoever handles it later. Every request and
/// reply of the protocol, a full sim.State included, is a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 64;

/// A well-formed request.
struct Request {
    std::uint64_t id = 0;
    const OperationInfo* operation = nullptr;
    nlohmann::json arguments;
};

/// What came of parsing one request line: either a request, or an error
/// reply to send back (with the id when one was usable).
struct ParsedRequest {
    std::optional<Request> request;
    std::string error;
    /// The id for the error reply: a number, or null when none was usable.
    nlohmann::json errorId;
};

ParsedRequest ParseRequest(std::string_view line);

/// A reply as the client reads it.
struct Reply {
    /// The id the reply carries; nothing when it is null.
    std::optional<std::uint64_t> id;
    bool isError = false;
    nlohmann::json result;
    std::string error;
};

/// Parses one reply line; nothing when the line is not a well-formed reply.
std::optional<Reply> ParseReply(std::string_view line);

/// The reply a parsed line stands for; nothing when it is not a well-formed reply. For a
/// reader that parses lines its own way.
std::optional<Reply> ReplyFromMessage(nlohmann::json message);

/// The general reader behind each of the parsers above: it reads any JSON. The compact
/// reader (CompactLine.h) answers first for the form our clients write.
ParsedRequest ParseGeneralRequest(std::string_view line);
std::optional<Reply> ParseGeneralReply(std::string_view line);

/// Each of these returns one complete line, line feed included.
std::string EncodeRequest(std::uint64_t id, std::string_view operation,
                          const nlohmann::json& arguments);
std::string EncodeResult(const nlohmann::json& id, const nlohmann::json& result);
/// A result line written in place, for results too large to build twice:
/// ResultLineStart(id) + the result as JSON text + ResultLineEnd().
std::string ResultLineStart(const nlohmann::json& id);
std::string_view ResultLineEnd();
std::string EncodeError(const nlohmann::json& id, std::string_view message);

}  // namespace automation
