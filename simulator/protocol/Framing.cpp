/*
 * Turns a byte stream into lines and lines into checked requests and replies, and encodes messages
 * the other way. LineReader collects chunks through Append() and hands out complete lines through
 * NextLine(), which callers repeat until it returns nothing. The parsers report malformed input
 * through their return values, so a bad line can be answered or refused without an exception for
 * broken JSON.
 */
#include "Framing.h"

#include <algorithm>
#include <cstring>

namespace automation {

LineReader::LineReader(std::size_t longestLine) : maxLineLength(longestLine) {}

void LineReader::Append(const char* data, std::size_t size) {
    if (overflowed) return;
    // Drop what has been handed out before growing, so a long-lived
    // connection does not keep every line it ever read.
    if (consumed > 0 && consumed >= buffer.size() / 2) {
        // With 100 bytes held and 60 handed out, 40 remain and both offsets move back by 60. The
        // scan position is at or after the consumed one, so the subtraction cannot wrap.
        buffer.erase(0, consumed);
        scanned -= consumed;
        consumed = 0;
    }
    buffer.append(data, size);
}

std::optional<std::string> LineReader::NextLine() {
    if (overflowed) return std::nullopt;
    const std::size_t end = buffer.find('\n', scanned);
    if (end == std::string::npos) {
        // The next search starts at the new bytes, so a long line arriving in many chunks is not
        // searched from its start each time.
        scanned = buffer.size();
        // The limit excludes the newline: with a limit of 10, 10 bytes may still wait for their
        // newline, but 11 overflow. The state is final for this reader.
        if (buffer.size() - consumed > maxLineLength) overflowed = true;
        return std::nullopt;
    }
    if (end - consumed > maxLineLength) {
        overflowed = true;
        return std::nullopt;
    }
    std::string line = buffer.substr(consumed, end - consumed);
    consumed = end + 1;
    scanned = consumed;
    return line;
}

namespace {

// Accepts 7, but not -1, 7.0 or "7".
std::optional<std::uint64_t> UsableId(const nlohmann::json& id) {
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer() && id.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(id.get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace

ParsedRequest ParseRequest(std::string_view line) {
    ParsedRequest parsed;
    // Stays null until a usable id is read; refusals after that carry the id, so the sender can
    // match them.
    parsed.errorId = nullptr;
    // With exceptions off, broken JSON gives a discarded value, which fails the object test below.
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object()) {
        parsed.error = "the request is not a JSON object";
        return parsed;
    }
    const auto id = message.find("id");
    std::optional<std::uint64_t> number;
    if (id != message.end()) number = UsableId(*id);
    if (!number) {
        parsed.error = "the request has no id that is a non-negative integer";
        return parsed;
    }
    parsed.errorId = *number;
    const auto name = message.find("op");
    if (name == message.end() || !name->is_string()) {
        parsed.error = "the request has no op string";
        return parsed;
    }
    const OperationInfo* operation = FindOperation(name->get_ref<const std::string&>());
    if (operation == nullptr) {
        parsed.error = "unknown operation: " + name->get<std::string>();
        return parsed;
    }
    const auto arguments = message.find("args");
    if (arguments == message.end() || !arguments->is_array()) {
        parsed.error = "the request has no args array";
        return parsed;
    }
    std::string mismatch = CheckArguments(*operation, *arguments);
    if (!mismatch.empty()) {
        parsed.error = std::move(mismatch);
        return parsed;
    }
    parsed.request = Request{*number, operation, std::move(*arguments)};
    return parsed;
}

std::optional<Reply> ParseReply(std::string_view line) {
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    Reply reply;
    if (!id->is_null()) {
        reply.id = UsableId(*id);
        if (!reply.id) return std::nullopt;
    }
    const auto result = message.find("result");
    const auto error = message.find("error");
    // Exactly one of the two must be present: both or neither is refused. A null result counts as
    // present.
    if ((result == message.end()) == (error == message.end())) return std::nullopt;
    if (error != message.end()) {
        if (!error->is_string()) return std::nullopt;
        reply.isError = true;
        reply.error = error->get<std::string>();
    } else {
        reply.result = std::move(*result);
    }
    return reply;
}

// Id 7, operation "Go" and no arguments give {"id":7,"op":"Go","args":[]} and a newline. Newlines
// inside strings are escaped by dump(), so the final one is the only one in the line.
std::string EncodeRequest(std::uint64_t id, std::string_view operation, const nlohmann::json& arguments) {
    std::string line = "{\"id\":";
    line += std::to_string(id);
    line += ",\"op\":";
    line += nlohmann::json(operation).dump();
    line += ",\"args\":";
    // Invalid UTF-8 becomes U+FFFD here, where dump() would throw by default.
    line += arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

std::string EncodeResult(const nlohmann::json& id, const nlohmann::json& result) {
    std::string line = "{\"id\":";
    line += id.dump();
    line += ",\"result\":";
    line += result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

// The id is JSON, not a number, so that it can be null when the request had no usable one.
std::string EncodeError(const nlohmann::json& id, std::string_view message) {
    std::string line = "{\"id\":";
    line += id.dump();
    line += ",\"error\":";
    line += nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

}  // namespace automation
