/*
 * Decides from the Host and Origin headers whether a request is meant for this deck. Both checks
 * end in IsOwnAuthority, which compares a name and port with the two loopback names.
 */
#include "RequestPolicy.h"

#include <string_view>

namespace {

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t position = 0; position < left.size(); ++position) {
        char a = left[position];
        char b = right[position];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) {
            return false;
        }
    }
    return true;
}

// The port is matched at the end and what precedes it must be the whole name. For port 8080,
// "LocalHost:8080" passes, while "localhost" and ":8080" fail.
bool IsOwnAuthority(std::string_view authority, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    if (authority.size() <= suffix.size() ||
        authority.substr(authority.size() - suffix.size()) != suffix) {
        return false;
    }
    std::string_view name = authority.substr(0, authority.size() - suffix.size());
    return name == "127.0.0.1" || EqualsIgnoringCase(name, "localhost");
}

}  // namespace

bool IsOwnHost(const std::string& host, std::uint16_t port) {
    return IsOwnAuthority(host, port);
}

// The remainder must end with the port, so an origin with a trailing slash or path is refused.
bool IsOwnOrigin(const std::string& origin, std::uint16_t port) {
    constexpr std::string_view scheme = "http://";
    if (origin.size() <= scheme.size() || origin.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    return IsOwnAuthority(std::string_view(origin).substr(scheme.size()), port);
}

bool MayUpgrade(const std::string& host, const std::string& origin, bool hasOrigin,
                std::uint16_t port) {
    return IsOwnHost(host, port) && (!hasOrigin || IsOwnOrigin(origin, port));
}

// "/a?b#c" gives "/a"; without either mark, find_first_of returns npos and substr keeps
// everything.
std::string RequestPath(const std::string& resource) {
    return resource.substr(0, resource.find_first_of("?#"));
}
