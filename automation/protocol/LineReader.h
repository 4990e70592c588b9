#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace automation {

/// The longest line (without its line feed) the endpoint accepts: a longer
/// one ends the connection.
inline constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

/// Splits a byte stream into lines. Bytes go in as they arrive; whole lines
/// come out without their line feed. A line that grows beyond the limit puts
/// the reader into the overflowed state for good.
class LineReader {
public:
    explicit LineReader(std::size_t longestLine = kMaxLineLength);

    void Append(const char* data, std::size_t size);

    /// The next complete line, or nothing when none is complete yet.
    std::optional<std::string> NextLine();

    /// True once a line longer than the limit has been seen.
    bool Overflowed() const { return overflowed; }

    /// Bytes received but not yet returned as lines.
    std::size_t Pending() const { return buffer.size() - consumed; }

private:
    std::size_t maxLineLength;
    /// Bytes received; the part before `consumed` has been handed out.
    std::string buffer;
    std::size_t consumed = 0;
    /// Where the search for the next line feed resumes.
    std::size_t scanned = 0;
    bool overflowed = false;
};

}  // namespace automation
