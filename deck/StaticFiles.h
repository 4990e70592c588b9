#pragma once

#include <cstddef>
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
        /// Larger than the caller's limit; nothing of it is kept.
        TooLarge,
    };
    Outcome outcome = Outcome::Missing;
    std::string bytes;
};

/// The most the deck reads of a file it serves: far above any page, script or picture.
constexpr std::size_t kMaximumServedFileBytes = 32 * 1024 * 1024;

/// Reads the whole file at `path` (as given by ResolveStaticFile), if it holds at most
/// `maximumBytes`; never more than one byte beyond them. What stood at the path when it
/// was resolved may since have been replaced: the open never waits (a FIFO), and only a
/// regular file is read.
FileContent ReadStaticFile(const std::string& path,
                           std::size_t maximumBytes = kMaximumServedFileBytes);

/// Content type sent for a file, by its extension.
std::string ContentTypeFor(const std::string& path);
