#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PageToken.h"

/// Answers the deck's plain HTTP requests: the page's files from the web
/// folder and the plugin's files (its settings pages and pictures) under
/// "/plugin/". A request goes in and a reply comes out; the server copies
/// the reply onto its connection, so every decision here can be tried
/// without a socket.
///
/// Only GET addressed to the deck itself (its Host) is served. Files that
/// hold no state load without the page's token, everything else needs it in
/// the request's query; files never come from outside their folder (see
/// ResolveStaticFile). Every reply forbids guessing its content type and
/// caching without asking, and sends no referrer on; files come with a
/// Content-Security-Policy.
class FileRequestHandler {
public:
    /// What the handler reads of a request.
    struct Request {
        std::string method;
        /// The resource asked for: path and query ("/plugin/a.json?token=...").
        std::string target;
        /// The Host header; empty when there was none.
        std::string host;
    };

    struct Reply {
        /// The HTTP status code.
        int status = 0;
        /// Header names and values in the order they are to be added.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    /// `port` is the one the deck listens on: requests must name it, and
    /// the page may open sockets only to it.
    FileRequestHandler(PageToken token, std::string webFolder, std::string pluginFolder,
                       std::uint16_t port);

    Reply Answer(const Request& request) const;

private:
    /// The plugin's file at `inside` (a path within its folder), when there is one.
    std::optional<std::string> PluginFile(const std::string& inside) const;

    PageToken token;
    std::string webFolder;
    std::string pluginFolder;
    std::uint16_t port;
};
