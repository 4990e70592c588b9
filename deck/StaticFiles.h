#pragma once

#include <optional>
#include <string>

/// Decodes %XX escapes. nullopt for a malformed escape or an encoded NUL.
std::optional<std::string> PercentDecode(const std::string& text);

/// Maps the path part of a request URL (no query) to a regular file inside
/// `root`, or nullopt. The path is decoded first, so encoded traversal is seen
/// as traversal; "." and ".." segments and backslashes are refused outright,
/// and the resolved file (symbolic links followed) must still lie inside the
/// resolved root, so a link cannot lead out of the folder either.
std::optional<std::string> ResolveStaticFile(const std::string& root, const std::string& urlPath);

/// A file's content, or why it could not be had.
struct FileContent {
    enum class Outcome {
        Read,
        /// Gone, unreadable or not a regular file: the request asked for nothing.
        Missing,
        /// The deck is short of descriptors or memory: the request may succeed later.
        Busy,
    };
    Outcome outcome = Outcome::Missing;
    std::string bytes;
};

/// Reads the whole file at `path` (as given by ResolveStaticFile).
FileContent ReadStaticFile(const std::string& path);

/// Content type sent for a file, by its extension.
std::string ContentTypeFor(const std::string& path);
