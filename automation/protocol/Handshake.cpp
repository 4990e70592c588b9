/*
 * Builds and checks the hello request, which carries the endpoint's token as its single argument.
 * EncodeHello writes it as an ordinary request line; AcceptHello parses such a line, checks its
 * shape, compares the token through TokensMatch and returns the id for the reply. Every refusal
 * looks the same to the caller: nothing.
 */
#include "Handshake.h"

#include <nlohmann/json.hpp>

#include "Framing.h"
#include "JsonMembers.h"

namespace automation {

std::string EncodeHello(std::uint64_t id, std::string_view token) {
    return EncodeRequest(id, kHelloOperation, nlohmann::json::array({std::string(token)}));
}

std::optional<std::uint64_t> AcceptHello(std::string_view line, std::string_view token) {
    if (NestsDeeperThan(line, kMaxJsonDepth)) return std::nullopt;
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) return std::nullopt;
    const auto id = request.find("id");
    const auto operation = request.find("op");
    const auto arguments = request.find("args");
    // The order matters: each type test comes before the access that relies on it, since get_ref
    // throws on a value of another type.
    if (id == request.end() || !id->is_number_unsigned() || operation == request.end() ||
        !operation->is_string() || operation->get_ref<const std::string&>() != kHelloOperation ||
        arguments == request.end() || !arguments->is_array() || arguments->size() != 1 ||
        !(*arguments)[0].is_string()) {
        return std::nullopt;
    }
    if (!TokensMatch(token, (*arguments)[0].get_ref<const std::string&>())) return std::nullopt;
    return id->get<std::uint64_t>();
}

bool TokensMatch(std::string_view expected, std::string_view presented) {
    // Every byte of both is looked at whatever the outcome, and differences
    // only accumulate: no branch depends on the secret.
    unsigned difference = expected.size() == presented.size() ? 0u : 1u;
    const std::size_t length =
        expected.size() > presented.size() ? expected.size() : presented.size();
    // The loop runs over the longer text and pads the shorter with zeros. Padding alone would let
    // a token with an extra zero byte match, so the length difference is already recorded in the
    // starting value, and OR cannot clear it.
    for (std::size_t index = 0; index < length; ++index) {
        const auto want =
            index < expected.size() ? static_cast<unsigned char>(expected[index]) : 0u;
        const auto got =
            index < presented.size() ? static_cast<unsigned char>(presented[index]) : 0u;
        difference |= want ^ got;
    }
    return difference == 0;
}

}  // namespace automation
