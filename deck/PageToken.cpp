#include "PageToken.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kTokenBytes = 32;

/// The pieces of `text` between `separators`, spaces around them dropped.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string_view QueryOf(const std::string& resource) {
    const std::size_t question = resource.find('?');
    if (question == std::string::npos) return {};
    std::string_view query(resource);
    query = query.substr(question + 1);
    return query.substr(0, query.find('#'));
}

}  // namespace

PageToken PageToken::Generate() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        const ssize_t count = getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            throw std::runtime_error(std::string("cannot read random bytes: ") +
                                     std::strerror(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return PageToken(std::move(text));
}

PageToken::PageToken(std::string tokenText) : text(std::move(tokenText)) {}

bool PageToken::IsInPairs(std::string_view pairs, std::string_view separators,
                          std::string_view name) const {
    // A browser may send a cookie twice (one left over from an earlier deck on
    // this port, say): any of them may be the right one.
    for (std::string_view pair : Split(pairs, separators)) {
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name &&
            Matches(pair.substr(equals + 1))) {
            return true;
        }
    }
    return false;
}

bool PageToken::Matches(std::string_view candidate) const {
    // Every byte is looked at whatever differs, so the time taken tells an
    // attacker nothing about how much of a guess was right. The length is no secret.
    if (candidate.size() != text.size() || text.empty()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        difference |= static_cast<unsigned char>(candidate[position] ^ text[position]);
    }
    return difference == 0;
}

bool PageToken::IsInQuery(const std::string& resource) const {
    return IsInPairs(QueryOf(resource), "&", "token");
}

bool PageToken::IsCarriedBy(const std::string& resource, const std::string& cookieHeader,
                            std::uint16_t port) const {
    return IsInPairs(cookieHeader, ";,", CookieName(port)) || IsInQuery(resource);
}

std::string PageToken::CookieName(std::uint16_t port) {
    return "vorlane-deck-token-" + std::to_string(port);
}

std::string PageToken::CookieFor(std::uint16_t port) const {
    return CookieName(port) + "=" + text + "; Path=/; HttpOnly; SameSite=Strict";
}
