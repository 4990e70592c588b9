#pragma once

#include <cstdint>
#include <string>

// Who may talk to the deck. The deck listens on loopback only, but a web page
// from anywhere can still make the user's browser send requests to it, and a
// DNS name rebound to 127.0.0.1 makes such a page look same-origin. So every
// request must name the deck itself in its Host header, and a WebSocket
// upgrade that carries an Origin (browsers always send one) must come from the
// deck's own page. The plugin program sends no Origin at all.

/// True when the Host header is 127.0.0.1:port or localhost:port.
bool IsOwnHost(const std::string& host, std::uint16_t port);

/// True when the Origin header is http://127.0.0.1:port or http://localhost:port.
bool IsOwnOrigin(const std::string& origin, std::uint16_t port);

/// The check made on every WebSocket upgrade: own Host, and an Origin that is
/// either absent or the deck's own.
bool MayUpgrade(const std::string& host, const std::string& origin, bool hasOrigin,
                std::uint16_t port);

/// The path of a request's resource: what comes before its query or fragment.
std::string RequestPath(const std::string& resource);
