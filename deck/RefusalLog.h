#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

/// Logs refused connections without letting them flood the log: anyone on
/// the machine can be refused thousands of times a second, and each line
/// would push out a line the operator needs.
///
/// The first refusal of a kind is logged at once; further ones of that kind
/// within the next `window` are only counted, and the count is logged as one
/// line when the window ends (which opens the next window if there was any).
/// So each kind gives at most one line per window. Runs on the thread that
/// runs `io`, like the server that calls it.
class RefusalLog {
public:
    using Writer = std::function<void(const std::string& text)>;

    RefusalLog(asio::io_context& io, Writer write,
               std::chrono::milliseconds window = std::chrono::seconds(1));

    /// One refusal; `kind` is the line logged for a single one.
    void Refused(const std::string& kind);

private:
    struct Window {
        std::size_t counted = 0;
        /// Ends the window.
        std::unique_ptr<asio::steady_timer> timer;
    };

    void Open(const std::string& kind, Window& window);
    void Close(const std::string& kind);

    asio::io_context& io;
    Writer write;
    std::chrono::milliseconds length;
    /// The kinds refused within their window, by the text of their line.
    std::map<std::string, Window> windows;
};
