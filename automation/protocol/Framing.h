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

/// The longest line (without its line feed) the endpoint accepts: a longer
/// one ends the connection.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

/// The deepest nesting of arrays and objects either side accepts in a line.
/// Parsing is iterative, but copying, comparing and printing a parsed value
/// recurse once per level, so a line nested a hundred thousand levels deep
/// would exhaust the stack of whoever handles it later. Every request and
/// reply of the protocol, a full sim.State included, is a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 64;

/// Splits a byte stream into lines. Bytes go in as they arrive; whole lines
/// come out without their line feed. A line that grows beyond the limit puts
/// the reader into the overflowed state for good.
class LineReader {
public:
    explicit LineReader(std::size_t longestLine = kMaxLineLength);

    void Append(const char* data, std::size_t size);

    /// The next complete line, or nothing when none is complete yet.
    std::optional<std::string> NextLine();

    /// True once a line longer than the limit has been seen.
    bool Overflowed() const { return overflowed; }

    /// Bytes received but not yet returned as lines.
    std::size_t Pending() const { return buffer.size() - consumed; }

private:
    std::size_t maxLineLength;
    /// Bytes received; the part before `consumed` has been handed out.
    std::string buffer;
    std::size_t consumed = 0;
    /// Where the search for the next line feed resumes.
    std::size_t scanned = 0;
    bool overflowed = false;
};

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

/// The two readers behind each of the parsers above. The compact one reads
/// only the form every client of ours writes ({"id":N,"op":"Name","args":[...]}
/// and {"id":N,"result":V}, no spaces, integers, booleans, null and plain
/// ASCII strings) and gives nothing for anything else; the general one reads
/// any JSON. They are exposed so that tests and the fuzzer can check that
/// they agree wherever the compact one answers.
std::optional<Request> ParseCompactRequest(std::string_view line);
ParsedRequest ParseGeneralRequest(std::string_view line);
std::optional<Reply> ParseCompactReply(std::string_view line);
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
