#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "Outbox.h"

/// The deck's log: every line is printed, shown on the open deck pages and
/// kept, so that a page opened later sees the most recent ones too.
class DeckLog {
public:
    /// Gets each line as "HH:MM:SS source: text".
    using Printer = std::function<void(const std::string& line)>;

    static constexpr std::size_t kLinesKept = 300;
    /// Longer texts are cut: every page that opens gets the whole log again.
    static constexpr std::size_t kTextKept = 16 * 1024;

    explicit DeckLog(Printer print);

    void Add(Outbox& outbox, const std::string& source, const std::string& text);
    /// The kept lines, oldest first, each {"time", "source", "text"}.
    nlohmann::json Lines() const;

private:
    Printer print;
    /// The most recent lines, at most kLinesKept.
    std::deque<nlohmann::json> lines;
};
