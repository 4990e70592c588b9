#include "Framing.h"

#include <algorithm>
#include <cstring>

#include "JsonMembers.h"

namespace automation {

LineReader::LineReader(std::size_t longestLine) : maxLineLength(longestLine) {}

void LineReader::Append(const char* data, std::size_t size) {
    if (overflowed) return;
    // Drop what has been handed out before growing, so a long-lived
    // connection does not keep every line it ever read.
    if (consumed > 0 && consumed >= buffer.size() / 2) {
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
        scanned = buffer.size();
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

/// Reads the compact form that every client of ours writes and the simulator
/// answers in, without building a general JSON document first: requests and
/// replies are small and many, and the general parser costs more than the
/// socket round trip it serves. Anything else (spaces, escapes, other member
/// orders, non-ASCII text) is left to the general parser, which gives the
/// same result for what the fast reader accepts.
class CompactReader {
public:
    explicit CompactReader(std::string_view text) : rest(text) {}

    bool Literal(std::string_view expected) {
        if (rest.substr(0, expected.size()) != expected) return false;
        rest.remove_prefix(expected.size());
        return true;
    }

    bool AtEnd() const { return rest.empty(); }

    /// A JSON integer without sign, fraction or exponent and at most 18
    /// digits, so that it cannot overflow.
    std::optional<std::uint64_t> Unsigned() {
        std::size_t length = 0;
        while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9') ++length;
        if (length == 0 || length > 18 || (length > 1 && rest[0] == '0')) return std::nullopt;
        if (length < rest.size() &&
            (rest[length] == '.' || rest[length] == 'e' || rest[length] == 'E')) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < length; ++index) {
            value = value * 10 + static_cast<std::uint64_t>(rest[index] - '0');
        }
        rest.remove_prefix(length);
        return value;
    }

    /// A value that is an integer, true, false, null or a string of
    /// printable ASCII without escapes; typed as the general parser types it.
    std::optional<nlohmann::json> SimpleValue() {
        if (Literal("true")) return nlohmann::json(true);
        if (Literal("false")) return nlohmann::json(false);
        if (Literal("null")) return nlohmann::json(nullptr);
        if (Literal("-")) {
            const std::optional<std::uint64_t> magnitude = Unsigned();
            if (!magnitude || *magnitude == 0) return std::nullopt;
            return nlohmann::json(-static_cast<std::int64_t>(*magnitude));
        }
        if (Literal("\"")) {
            std::size_t length = 0;
            while (length < rest.size() && rest[length] != '"') {
                const auto byte = static_cast<unsigned char>(rest[length]);
                if (byte < 0x20 || byte > 0x7E || byte == '\\') return std::nullopt;
                ++length;
            }
            if (length == rest.size()) return std::nullopt;
            nlohmann::json text = std::string(rest.substr(0, length));
            rest.remove_prefix(length + 1);
            return text;
        }
        const std::optional<std::uint64_t> number = Unsigned();
        if (!number) return std::nullopt;
        return nlohmann::json(*number);
    }

private:
    std::string_view rest;
};

}  // namespace

std::optional<Request> ParseCompactRequest(std::string_view line) {
    CompactReader reader(line);
    if (!reader.Literal("{\"id\":")) return std::nullopt;
    const std::optional<std::uint64_t> id = reader.Unsigned();
    if (!id || !reader.Literal(",\"op\":")) return std::nullopt;
    std::optional<nlohmann::json> name = reader.SimpleValue();
    if (!name || !name->is_string() || !reader.Literal(",\"args\":[")) return std::nullopt;
    const OperationInfo* operation = FindOperation(name->get_ref<const std::string&>());
    if (operation == nullptr) return std::nullopt;
    nlohmann::json arguments = nlohmann::json::array();
    if (!reader.Literal("]")) {
        do {
            std::optional<nlohmann::json> value = reader.SimpleValue();
            if (!value) return std::nullopt;
            arguments.push_back(std::move(*value));
        } while (reader.Literal(","));
        if (!reader.Literal("]")) return std::nullopt;
    }
    if (!reader.Literal("}") || !reader.AtEnd()) return std::nullopt;
    if (!CheckArguments(*operation, arguments).empty()) return std::nullopt;
    return Request{*id, operation, std::move(arguments)};
}

std::optional<Reply> ParseCompactReply(std::string_view line) {
    CompactReader reader(line);
    if (!reader.Literal("{\"id\":")) return std::nullopt;
    Reply reply;
    reply.id = reader.Unsigned();
    if (!reply.id || !reader.Literal(",\"result\":")) return std::nullopt;
    std::optional<nlohmann::json> result = reader.SimpleValue();
    if (!result || !reader.Literal("}") || !reader.AtEnd()) return std::nullopt;
    reply.result = std::move(*result);
    return reply;
}

namespace {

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
    return ParseGeneralRequest(line);
}

ParsedRequest ParseGeneralRequest(std::string_view line) {
    ParsedRequest parsed;
    parsed.errorId = nullptr;
    if (NestsDeeperThan(line, kMaxJsonDepth)) {
        parsed.error = "the request nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return parsed;
    }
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
    if (std::optional<Reply> compact = ParseCompactReply(line)) return compact;
    return ParseGeneralReply(line);
}

std::optional<Reply> ParseGeneralReply(std::string_view line) {
    if (NestsDeeperThan(line, kMaxJsonDepth)) return std::nullopt;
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
    line += arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += "}\n";
    return line;
}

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
