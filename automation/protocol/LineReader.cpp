#include "LineReader.h"

namespace automation {

LineReader::LineReader(std::size_t longestLine) : maxLineLength(longestLine) {}

void LineReader::Append(const char* data, std::size_t size) {
    if (overflowed) return;
    // Drop what has been handed out before growing, so a long-lived
    // connection does not keep every line it ever read.
    if (consumed > 0 && consumed >= buffer.size() / 2) {
        buffer.erase(0, consumed);
        scanned -= consumed;
        consumed = 0;
    }
    buffer.append(data, size);
}

std::optional<std::string> LineReader::NextLine() {
    if (overflowed) return std::nullopt;
    const std::size_t end = buffer.find('\n', scanned);
    if (end == std::string::npos) {
        scanned = buffer.size();
        if (buffer.size() - consumed > maxLineLength) overflowed = true;
        return std::nullopt;
    }
    if (end - consumed > maxLineLength) {
        overflowed = true;
        return std::nullopt;
    }
    std::string line = buffer.substr(consumed, end - consumed);
    consumed = end + 1;
    scanned = consumed;
    return line;
}

}  // namespace automation
