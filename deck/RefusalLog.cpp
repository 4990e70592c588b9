/*
 * Thins out repeated log lines with one timed window per kind of refusal. An entry in windows
 * means that a window is open: Refused writes and opens one when there is none, and otherwise just
 * counts. When the timer fires, Close either erases a quiet kind or writes the count and opens the
 * next window.
 */
#include "RefusalLog.h"

RefusalLog::RefusalLog(asio::io_context& context, Writer writer, std::chrono::milliseconds window)
    : io(context), write(std::move(writer)), length(window) {}

void RefusalLog::Refused(const std::string& kind) {
    auto found = windows.find(kind);
    if (found != windows.end()) {
        ++found->second.counted;
        return;
    }
    Window& window = windows[kind];
    write(kind);
    Open(kind, window);
}

void RefusalLog::Open(const std::string& kind, Window& window) {
    window.counted = 0;
    window.timer = std::make_unique<asio::steady_timer>(io, length);
    // Destroying or replacing the timer completes a pending wait with an error, and Close must not
    // run then.
    window.timer->async_wait([this, kind](const std::error_code& error) {
        if (!error) Close(kind);
    });
}

void RefusalLog::Close(const std::string& kind) {
    auto found = windows.find(kind);
    if (found == windows.end()) return;
    Window& window = found->second;
    // With a window of 1000 ms, 500 refusals at once give one line immediately and then "(499 more
    // like it in the last 1 s)".
    if (window.counted == 0) {
        windows.erase(found);
        return;
    }
    const std::string seconds = length.count() % 1000 == 0
                                    ? std::to_string(length.count() / 1000) + " s"
                                    : std::to_string(length.count()) + " ms";
    write(kind + " (" + std::to_string(window.counted) + " more like it in the last " + seconds +
          ")");
    Open(kind, window);
}
