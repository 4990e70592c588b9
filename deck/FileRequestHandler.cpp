#include "FileRequestHandler.h"

#include <string_view>

#include "RequestPolicy.h"
#include "StaticFiles.h"

namespace {

constexpr int kOk = 200;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kInternalServerError = 500;
constexpr int kServiceUnavailable = 503;

/// The plugin's files are served under this path, the page's own at the root.
constexpr std::string_view kPluginPrefix = "/plugin/";

/// Files of these kinds hold no state: the page's HTML, scripts, styles and
/// pictures, and the settings pages'. They load without the token, so a page
/// opened from the printed address can read the token from its address
/// before it asks for anything that does.
bool HoldsNoState(const std::string& file) {
    const std::string type = ContentTypeFor(file);
    for (const char* prefix : {"text/html", "text/javascript", "text/css", "image/", "font/"}) {
        if (type.compare(0, std::string(prefix).size(), prefix) == 0) return true;
    }
    return false;
}

bool HasExtension(const std::string& path) {
    auto slash = path.find_last_of('/');
    return path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
}

}  // namespace

FileRequestHandler::FileRequestHandler(PageToken pageToken, std::string web, std::string plugin,
                                       std::uint16_t listeningPort)
    : token(std::move(pageToken)),
      webFolder(std::move(web)),
      pluginFolder(std::move(plugin)),
      port(listeningPort) {}

FileRequestHandler::Reply FileRequestHandler::Answer(const Request& request) const {
    Reply reply;
    reply.headers = {{"X-Content-Type-Options", "nosniff"},
                     {"Cache-Control", "no-cache"},
                     {"Referrer-Policy", "no-referrer"}};
    auto answer = [&](int status, const std::string& text) {
        reply.status = status;
        reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        reply.body = text + "\n";
        return std::move(reply);
    };
    if (!IsOwnHost(request.host, port)) {
        return answer(kForbidden, "Forbidden: this is not my address.");
    }
    if (request.method != "GET") {
        return answer(kMethodNotAllowed, "Only GET is served here.");
    }
    const std::string path = RequestPath(request.target);
    const bool ownPage = path.compare(0, kPluginPrefix.size(), kPluginPrefix) != 0;
    const std::optional<std::string> file =
        ownPage ? ResolveStaticFile(webFolder, path == "/" ? "/index.html" : path)
                : PluginFile(path.substr(kPluginPrefix.size() - 1));
    if (file && !HoldsNoState(*file) && !token.IsCarriedBy(request.target)) {
        return answer(kForbidden,
                      "Forbidden: open the address vorlane-deck printed when it started; it "
                      "carries the key to this page.");
    }
    FileContent content = file ? ReadStaticFile(*file) : FileContent();
    if (content.outcome == FileContent::Outcome::Busy) {
        reply.headers.emplace_back("Retry-After", "1");
        return answer(kServiceUnavailable,
                      "The deck is short of resources; try again in a moment.");
    }
    if (content.outcome == FileContent::Outcome::TooLarge) {
        return answer(kInternalServerError, "The file is larger than the deck serves (" +
                                                std::to_string(kMaximumServedFileBytes >> 20) +
                                                " MiB).");
    }
    if (content.outcome != FileContent::Outcome::Read) {
        return answer(kNotFound, "Not found.");
    }
    const std::string sockets =
        "ws://127.0.0.1:" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
    if (ownPage) {
        reply.headers.emplace_back(
            "Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; connect-src 'self' " + sockets +
                "; frame-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    } else {
        // Settings pages belong to the plugin and may be written any way the
        // host allows; they are only kept from being framed by other sites.
        reply.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'self'");
    }
    reply.status = kOk;
    reply.headers.emplace_back("Content-Type", ContentTypeFor(*file));
    reply.body = std::move(content.bytes);
    return reply;
}

std::optional<std::string> FileRequestHandler::PluginFile(const std::string& inside) const {
    std::optional<std::string> file = ResolveStaticFile(pluginFolder, inside);
    // Manifests name images without an extension; the host picks the file.
    if (!file && !HasExtension(inside)) {
        for (const char* suffix : {"@2x.png", ".png", ".svg"}) {
            file = ResolveStaticFile(pluginFolder, inside + suffix);
            if (file) break;
        }
    }
    return file;
}
