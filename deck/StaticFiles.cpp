/*
 * Turns the path of a page request into bytes and a content type in separate steps.
 * ResolveStaticFile decodes the path, rebuilds it segment by segment and checks where it really
 * lands on disk. ReadStaticFile opens that result again and judges the opened file afresh, since
 * the two steps share no descriptor. ContentTypeFor looks at the name alone. Nothing is kept
 * between calls except a constant table of types.
 */
#include "StaticFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "WholeFile.h"

namespace {

// Takes both letter cases, so "%2f" and "%2F" decode alike. The -1 cannot be mistaken for a digit,
// whose values run from 0 to 15.
int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

std::optional<std::string> RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, so it must go back through
    // free, not delete. It fails when a component of the path does not exist, which is how an
    // absent file becomes nullopt.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

}  // namespace

std::optional<std::string> PercentDecode(const std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t position = 0; position < text.size(); ++position) {
        char character = text[position];
        if (character != '%') {
            decoded.push_back(character);
            continue;
        }
        // Both digits must lie inside the text: in "%4" position + 2 is 2 and the size is 2, so it
        // is refused, while "%41" passes with size 3.
        if (position + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = HexValue(text[position + 1]);
        int low = HexValue(text[position + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "%2F" this is 2 * 16 + 15 = 47, the slash. A NUL is refused because the path later
        // goes to C functions, which would stop reading at it.
        char value = static_cast<char>(high * 16 + low);
        if (value == '\0') {
            return std::nullopt;
        }
        decoded.push_back(value);
        // Skips the two digits; the loop's own increment passes the '%'. Decoded output is not
        // scanned again, so "%252e" yields the text "%2e", not a dot.
        position += 2;
    }
    return decoded;
}

std::optional<std::string> ResolveStaticFile(const std::string& root, const std::string& urlPath) {
    auto decoded = PercentDecode(urlPath);
    if (!decoded || decoded->empty() || decoded->front() != '/') {
        return std::nullopt;
    }
    std::string relative;
    std::size_t start = 1;
    // Splits after decoding, so an encoded slash separates segments too. Empty segments are
    // dropped: "/a//b/" becomes "/a/b". When no slash is left, end is the size and start moves one
    // past it, which ends the loop.
    while (start <= decoded->size()) {
        std::size_t end = decoded->find('/', start);
        if (end == std::string::npos) {
            end = decoded->size();
        }
        std::string segment = decoded->substr(start, end - start);
        start = end + 1;
        if (segment.empty()) {
            continue;
        }
        if (segment == "." || segment == ".." || segment.find('\\') != std::string::npos) {
            return std::nullopt;
        }
        relative += "/" + segment;
    }
    // A path of slashes alone names no file; this function picks no index page for it.
    if (relative.empty()) {
        return std::nullopt;
    }
    auto resolvedRoot = RealPath(root);
    auto resolvedFile = RealPath(root + relative);
    if (!resolvedRoot || !resolvedFile) {
        return std::nullopt;
    }
    // The closing slash makes the comparison stop at a folder boundary: with root "/srv/web", the
    // file "/srv/web-old/x" does not match "/srv/web/". A root of "/" already ends in one, and
    // adding another would match nothing.
    const std::string prefix = *resolvedRoot == "/" ? "/" : *resolvedRoot + "/";
    if (resolvedFile->compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (stat(resolvedFile->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return resolvedFile;
}

FileContent ReadStaticFile(const std::string& path, std::size_t maximumBytes) {
    FileContent content;
    files::OpenOptions options;
    options.nonBlocking = true;
    options.regularOnly = true;
    files::OpenedFile opened = files::OpenForReading(path, options);
    // Only a failed open can be Busy. Other failures, here and in the read below, return the
    // Missing that FileContent starts with.
    if (opened.failure == files::ReadFailure::Open) {
        const int error = opened.error;
        const bool busy = error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
        content.outcome = busy ? FileContent::Outcome::Busy : FileContent::Outcome::Missing;
        return content;
    }
    if (opened.failure != files::ReadFailure::None) return content;
    // A file that says it is too large is refused unread; one that grows while it is read
    // is cut off one byte beyond the limit, which tells it from a file just at the limit.
    struct stat status {};
    // Asks the open descriptor rather than the path, so the size belongs to the very file that is
    // read. If fstat fails, the limit on the read still applies.
    if (fstat(opened.descriptor.Get(), &status) == 0 &&
        static_cast<unsigned long long>(status.st_size) > maximumBytes) {
        content.outcome = FileContent::Outcome::TooLarge;
        return content;
    }
    // With a limit of 10, up to 11 bytes are requested: 10 back means the file fits, 11 means it
    // is too large. kNoLimit is passed on unchanged, as there is no limit to go beyond.
    const std::size_t wanted = maximumBytes == files::kNoLimit ? maximumBytes : maximumBytes + 1;
    files::FileRead read = files::ReadAll(opened.descriptor, wanted);
    if (!read.Succeeded()) return content;
    if (read.bytes.size() > maximumBytes) {
        content.outcome = FileContent::Outcome::TooLarge;
        return content;
    }
    content.bytes = std::move(read.bytes);
    content.outcome = FileContent::Outcome::Read;
    return content;
}

std::string ContentTypeFor(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
    };
    auto dot = path.find_last_of('.');
    auto slash = path.find_last_of('/');
    // The dot must come after the last slash, or it belongs to a folder: "/v1.2/readme" has no
    // extension and gets the fallback type. Only the last dot counts, and capitals are lowered
    // first, so "a.min.JS" is looked up as "js".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = path.substr(dot + 1);
        for (auto& character : extension) {
            if (character >= 'A' && character <= 'Z') {
                character = static_cast<char>(character - 'A' + 'a');
            }
        }
        auto type = types.find(extension);
        if (type != types.end()) {
            return type->second;
        }
    }
    return "application/octet-stream";
}
