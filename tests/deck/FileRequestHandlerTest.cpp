// What the deck answers to plain HTTP, without a socket: which files it
// serves with which content type and security headers, which requests need
// the page's token, and which are refused (another Host, another method, a
// path that leads out of its folder). The same rules seen through the
// program's own port are in DeckServerTest.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "DeckProcess.h"
#include "DescriptorsUsedUp.h"
#include "FileRequestHandler.h"

namespace {

constexpr std::uint16_t kPort = 8123;
const std::string kOwnHost = "127.0.0.1:8123";
const std::string kToken(64, 'a');

const std::string kPageSecurity =
    "default-src 'self'; img-src 'self' data:; connect-src 'self' ws://127.0.0.1:8123 "
    "ws://localhost:8123; frame-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";
const std::string kPluginSecurity = "frame-ancestors 'self'";
const std::string kPlainText = "text/plain; charset=utf-8";
const std::string kNeedsToken =
    "Forbidden: open the address vorlane-deck printed when it started; it carries the key to "
    "this page.\n";

/// Every value of header `name` in `reply`, in order.
std::vector<std::string> HeaderValues(const FileRequestHandler::Reply& reply,
                                      const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [header, value] : reply.headers) {
        if (header == name) values.push_back(value);
    }
    return values;
}

/// The one value of header `name`; "" when it is absent, "<twice>" when it is there twice.
std::string HeaderOf(const FileRequestHandler::Reply& reply, const std::string& name) {
    const auto values = HeaderValues(reply, name);
    if (values.size() > 1) return "<twice>";
    return values.empty() ? "" : values.front();
}

/// A web folder and a plugin folder beside a file that is in neither.
class FileRequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder / "web");
        std::filesystem::create_directory(folder / "plugin");
        WriteFile(folder / "outside.txt", "outside both folders");
        WriteFile(folder / "web/index.html", "<p>deck</p>");
        WriteFile(folder / "web/deck.js", "deck();");
        WriteFile(folder / "web/deck.css", "p {}");
        WriteFile(folder / "web/state.json", "{\"web\": true}");
        WriteFile(folder / "plugin/inspector.html", "<p>settings</p>");
        WriteFile(folder / "plugin/manifest.json", "{\"plugin\": true}");
        WriteFile(folder / "plugin/icon@2x.png", "large icon");
        WriteFile(folder / "plugin/icon.png", "small icon");
        WriteFile(folder / "plugin/badge.svg", "<svg/>");
        std::filesystem::create_symlink(folder / "outside.txt", folder / "plugin/leak.txt");
    }

    FileRequestHandler::Reply Get(const std::string& target, const std::string& host = kOwnHost,
                                  const std::string& method = "GET") const {
        return handler.Answer({method, target, host});
    }

    TemporaryFolder folder;
    FileRequestHandler handler{PageToken(kToken), folder / "web", folder / "plugin", kPort};
};

TEST_F(FileRequestHandlerTest, EveryReplyCarriesTheSameSecurityHeaders) {
    const FileRequestHandler::Reply replies[] = {
        Get("/"),
        Get("/plugin/inspector.html"),
        Get("/gone.html"),
        Get("/plugin/manifest.json"),
        Get("/", "evil.example:8123"),
        Get("/", kOwnHost, "POST"),
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.status);
        EXPECT_EQ(HeaderOf(reply, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(HeaderOf(reply, "Cache-Control"), "no-cache");
        EXPECT_EQ(HeaderOf(reply, "Referrer-Policy"), "no-referrer");
        EXPECT_EQ(HeaderValues(reply, "Content-Type").size(), 1u);
        EXPECT_EQ(HeaderOf(reply, "Set-Cookie"), "");
    }
}

TEST_F(FileRequestHandlerTest, AnswersEachRequestAsTheDeckDecides) {
    const std::string withToken = "?token=" + kToken;
    std::string almost = kToken;
    almost.back() = 'b';
    const struct {
        const char* what;
        std::string method, target, host;
        int status;
        std::string contentType, security, body;
    } cases[] = {
        // Files that hold no state load without the token.
        {"the page", "GET", "/", kOwnHost, 200, "text/html; charset=utf-8", kPageSecurity,
         "<p>deck</p>"},
        {"the page by name, query and fragment dropped", "GET", "/index.html?x=1#top", kOwnHost,
         200, "text/html; charset=utf-8", kPageSecurity, "<p>deck</p>"},
        {"the page by the other name of the host", "GET", "/", "LOCALHOST:8123", 200,
         "text/html; charset=utf-8", kPageSecurity, "<p>deck</p>"},
        {"its script", "GET", "/deck.js", kOwnHost, 200, "text/javascript; charset=utf-8",
         kPageSecurity, "deck();"},
        {"its style", "GET", "/deck.css", kOwnHost, 200, "text/css; charset=utf-8", kPageSecurity,
         "p {}"},
        {"a settings page", "GET", "/plugin/inspector.html", kOwnHost, 200,
         "text/html; charset=utf-8", kPluginSecurity, "<p>settings</p>"},
        {"a plugin picture named without extension: the large one first", "GET", "/plugin/icon",
         kOwnHost, 200, "image/png", kPluginSecurity, "large icon"},
        {"a plugin picture named with its extension", "GET", "/plugin/icon.png", kOwnHost, 200,
         "image/png", kPluginSecurity, "small icon"},
        {"a plugin drawing named without extension", "GET", "/plugin/badge", kOwnHost, 200,
         "image/svg+xml", kPluginSecurity, "<svg/>"},
        // Everything else needs the token in the query.
        {"a plugin file of another kind", "GET", "/plugin/manifest.json", kOwnHost, 403, kPlainText,
         "", kNeedsToken},
        {"the same with the token", "GET", "/plugin/manifest.json" + withToken, kOwnHost, 200,
         "application/json", kPluginSecurity, "{\"plugin\": true}"},
        {"the same with another token", "GET", "/plugin/manifest.json?token=" + almost, kOwnHost,
         403, kPlainText, "", kNeedsToken},
        {"a page file of another kind", "GET", "/state.json", kOwnHost, 403, kPlainText, "",
         kNeedsToken},
        {"the same with the token among others", "GET", "/state.json?a=1&token=" + kToken, kOwnHost,
         200, "application/json", kPageSecurity, "{\"web\": true}"},
        // What is not there is not found, token or not.
        {"a missing page file", "GET", "/gone.html", kOwnHost, 404, kPlainText, "", "Not found.\n"},
        {"a missing file that would need the token", "GET", "/plugin/gone.json", kOwnHost, 404,
         kPlainText, "", "Not found.\n"},
        {"the plugin folder itself", "GET", "/plugin/" + withToken, kOwnHost, 404, kPlainText, "",
         "Not found.\n"},
        // Paths that lead out of their folder find nothing.
        {"a climb out of the page folder", "GET", "/../outside.txt" + withToken, kOwnHost, 404,
         kPlainText, "", "Not found.\n"},
        {"an encoded climb out of the plugin folder", "GET",
         "/plugin/%2e%2e/outside.txt" + withToken, kOwnHost, 404, kPlainText, "", "Not found.\n"},
        {"a link out of the plugin folder", "GET", "/plugin/leak.txt" + withToken, kOwnHost, 404,
         kPlainText, "", "Not found.\n"},
        // Only GET addressed to the deck itself is answered at all.
        {"another host", "GET", "/", "evil.example:8123", 403, kPlainText, "",
         "Forbidden: this is not my address.\n"},
        {"another port", "GET", "/", "127.0.0.1:8124", 403, kPlainText, "",
         "Forbidden: this is not my address.\n"},
        {"no host", "GET", "/", "", 403, kPlainText, "", "Forbidden: this is not my address.\n"},
        {"another method", "POST", "/", kOwnHost, 405, kPlainText, "",
         "Only GET is served here.\n"},
        {"another method to another host: the host is checked first", "POST", "/",
         "evil.example:8123", 403, kPlainText, "", "Forbidden: this is not my address.\n"},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        const FileRequestHandler::Reply reply = Get(request.target, request.host, request.method);
        EXPECT_EQ(reply.status, request.status);
        EXPECT_EQ(HeaderOf(reply, "Content-Type"), request.contentType);
        EXPECT_EQ(HeaderOf(reply, "Content-Security-Policy"), request.security);
        EXPECT_EQ(HeaderOf(reply, "Retry-After"), "");
        EXPECT_EQ(reply.body, request.body);
    }
}

// A file the deck cannot open for want of descriptors is not missing: the
// browser is told to come back in a moment.
TEST_F(FileRequestHandlerTest, ShortOfDescriptorsItAsksToComeBackLater) {
    FileRequestHandler::Reply busy;
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Active());
        busy = Get("/");
    }

    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(HeaderOf(busy, "Retry-After"), "1");
    EXPECT_EQ(HeaderOf(busy, "Content-Type"), kPlainText);
    EXPECT_EQ(HeaderOf(busy, "Content-Security-Policy"), "");
    EXPECT_EQ(busy.body, "The deck is short of resources; try again in a moment.\n");
    EXPECT_EQ(Get("/").status, 200) << "once descriptors are free again, the file is served";
}

}  // namespace
