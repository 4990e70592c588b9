#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The hello that opens every TCP connection to the automation endpoint:
/// {"id": N, "op": "hello", "args": ["T"]} with the token T of the endpoint
/// file, answered {"id": N, "result": true}. Any other first request, or a
/// wrong token, ends the connection without a reply. The TCP port is open to
/// every program on the machine; the token, readable by the user alone,
/// keeps other users out.
namespace automation {

inline constexpr std::string_view kHelloOperation = "hello";

/// The hello request line, line feed included.
std::string EncodeHello(std::uint64_t id, std::string_view token);

/// The request id of `line` when it is a hello that presents `token`;
/// nothing for any other line or token.
std::optional<std::uint64_t> AcceptHello(std::string_view line, std::string_view token);

/// Whether `presented` equals `expected`, in a time that depends only on
/// their lengths, never on where they first differ.
bool TokensMatch(std::string_view expected, std::string_view presented);

}  // namespace automation
