#include "CompactLine.h"

#include <cstdint>
#include <utility>

namespace automation {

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

}  // namespace automation
