/*
 * Turns single protocol lines into requests and replies, and builds such lines from values. Both
 * parsers try the compact reader first and fall back to the general JSON reader, which alone words
 * the error for a refused request. The general readers check nesting before they build a document,
 * then check its members one at a time. Nothing here keeps state between calls, and the encoders
 * write the members in the order the compact readers expect.
 */
#include "Framing.h"

#include <utility>

#include "CompactLine.h"
#include "JsonMembers.h"
#include "Utf8Text.h"

namespace automation {

namespace {

// Accepts both integer types because the parser stores 7 as unsigned but -0 as signed. Negative
// numbers, fractions such as 7.0 and strings give nothing.
std::optional<std::uint64_t> UsableId(const nlohmann::json& id) {
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer() && id.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(id.get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace

ParsedRequest ParseRequest(std::string_view line) {
    if (std::optional<Request> compact = ParseCompactRequest(line)) {
        ParsedRequest parsed;
        parsed.request = std::move(compact);
        return parsed;
    }
    // No compact result does not mean a bad request: a single space after a colon is enough to end
    // up here.
    return ParseGeneralRequest(line);
}

ParsedRequest ParseGeneralRequest(std::string_view line) {
    ParsedRequest parsed;
    parsed.errorId = nullptr;
    // Must come before the parse, since it bounds the depth of everything built from the line.
    if (NestsDeeperThan(line, kMaxJsonDepth)) {
        parsed.error = "the request nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return parsed;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next test catches it too.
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
    // Set before the remaining checks so that their error replies carry the request's id; earlier
    // failures answer with null.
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
    if (std::optional<Reply> compact = ParseCompactReply(line)) return compact;
    return ParseGeneralReply(line);
}

std::optional<Reply> ParseGeneralReply(std::string_view line) {
    if (NestsDeeperThan(line, kMaxJsonDepth)) return std::nullopt;
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    // A reply is refused for bytes that are not UTF-8 only where nothing else is wrong
    // with it: such bytes can only stand in a text (a name Vorlane keeps in another
    // encoding), which is read with them replaced instead of being lost.
    if (message.is_discarded() && !IsValidUtf8(line)) {
        message = nlohmann::json::parse(WithBadUtf8Replaced(line), nullptr, false);
    }
    return ReplyFromMessage(std::move(message));
}

std::optional<Reply> ReplyFromMessage(nlohmann::json message) {
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    Reply reply;
    // A null id is accepted and leaves reply.id empty, as in the answer to a request without a
    // usable id; an absent id is refused.
    if (!id->is_null()) {
        reply.id = UsableId(*id);
        if (!reply.id) return std::nullopt;
    }
    const auto result = message.find("result");
    const auto error = message.find("error");
    // Equal means both members are present or both are missing; a reply needs exactly one.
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

std::string EncodeRequest(std::uint64_t id, std::string_view operation,
                          const nlohmann::json& arguments) {
    std::string line = "{\"id\":";
    line += std::to_string(id);
    line += ",\"op\":";
    line += nlohmann::json(operation).dump();
    line += ",\"args\":";
    // Indent -1 keeps the JSON on one line, and line feeds inside strings are escaped, so the
    // final one is the only one. Bytes that are not UTF-8 are replaced, where the default handler
    // would throw.
    line += arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

// The id is JSON rather than a number so that null can be written as well.
std::string ResultLineStart(const nlohmann::json& id) {
    return "{\"id\":" + id.dump() + ",\"result\":";
}

std::string_view ResultLineEnd() {
    return "}\n";
}

std::string EncodeResult(const nlohmann::json& id, const nlohmann::json& result) {
    std::string line = ResultLineStart(id);
    line += result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += ResultLineEnd();
    return line;
}

std::string EncodeError(const nlohmann::json& id, std::string_view message) {
    std::string line = "{\"id\":";
    line += id.dump();
    line += ",\"error\":";
    line += nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

}  // namespace automation
