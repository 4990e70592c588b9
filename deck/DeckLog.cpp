/*
 * Turns each text into one JSON line that goes three ways: into the bounded history, to the
 * printer and into the caller's Outbox for the pages. The text is shortened once at the start, so
 * all three carry the same cut version.
 */
#include "DeckLog.h"

#include <chrono>
#include <ctime>

#include "PageMessages.h"

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Milliseconds are dropped, so 1999 counts as second 1. The time is local, and its eight
// characters and the terminator fit the buffer.
std::string ClockText(long long milliseconds) {
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

/// At most `limit` bytes of `text`, cut before a character, not inside one.
std::string Shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    // Steps back over UTF-8 continuation bytes. With limit 16384 and a three-byte character
    // starting at 16383, byte 16384 is a continuation, so the cut moves to 16383.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + " [cut: " + std::to_string(text.size()) + " bytes]";
}

}  // namespace

DeckLog::DeckLog(Printer printer) : print(std::move(printer)) {}

void DeckLog::Add(Outbox& outbox, const std::string& source, const std::string& fullText) {
    long long now = NowMs();
    const std::string text = Shortened(fullText, kTextKept);
    nlohmann::json line = {{"time", now}, {"source", source}, {"text", text}};
    lines.push_back(line);
    while (lines.size() > kLinesKept) {
        lines.pop_front();
    }
    if (print) {
        print(ClockText(now) + " " + source + ": " + text);
    }
    outbox.push_back({Outgoing::To::Pages, "", page_messages::LogLine(std::move(line))});
}

nlohmann::json DeckLog::Lines() const {
    return nlohmann::json(lines);
}
