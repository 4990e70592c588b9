#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The secret that lets a browser use the deck. Any local user can reach a
/// port on 127.0.0.1, so the page, its files and its sockets answer only
/// requests that carry this token: once in the address the deck prints (as
/// "?token=..."), and from then on in a cookie the deck sets on that first
/// load. The cookie is HttpOnly (the page's scripts never see it) and
/// SameSite=Strict (other sites cannot make the browser send it); its name
/// carries the port, because browsers share cookies between the ports of a host.
///
/// The plugin program carries no token: it proves who it is by being the
/// process the deck started (see PeerProcess.h).
class PageToken {
public:
    /// A fresh token of 32 bytes from the kernel's random source, as 64 hex
    /// digits. Throws std::runtime_error when no random bytes can be had.
    static PageToken Generate();

    explicit PageToken(std::string text);

    /// What goes into the printed address; nowhere else.
    const std::string& Text() const { return text; }

    /// True when the request carries the token, in the "token" query
    /// parameter of `resource` or in this port's cookie. Compared in
    /// constant time.
    bool IsCarriedBy(const std::string& resource, const std::string& cookieHeader,
                     std::uint16_t port) const;
    /// True when the token came in the query, so the cookie should be set.
    bool IsInQuery(const std::string& resource) const;

    /// The Set-Cookie value that hands the token to the browser.
    std::string CookieFor(std::uint16_t port) const;
    static std::string CookieName(std::uint16_t port);

private:
    bool Matches(std::string_view candidate) const;
    /// True when one of the "name=value" `pairs` is `name` with the token as value.
    bool IsInPairs(std::string_view pairs, std::string_view separators,
                   std::string_view name) const;

    std::string text;
};
