#pragma once

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

/// The messages waiting to go to the host, bounded by the keys rather than by the events.
///
/// A host that stops reading must not make the plugin grow with every press: while the
/// host is behind, a key's picture, title, settings or alert that has not been sent yet
/// is replaced by a newer one of the same kind for the same key (the host would only ever
/// show the newest), a dial's waiting feedback takes the items of a newer one over its own
/// (so nothing a strip should show is ever dropped), and every other message (log lines,
/// settings-page data, the registration) is capped, the newest beyond the cap dropped. While the
/// host keeps up, every message goes out as sent. Not thread-safe: the connection manager guards
/// it.
class OutgoingQueue {
public:
    /// What a message is, for the rule above.
    enum class Kind { Image, Title, Settings, GetSettings, Alert, Feedback, Other };

    /// Messages of kind Other kept at most while the host does not read.
    static constexpr std::size_t kOtherCap = 256;
    /// Waiting messages kept one by one even while the host is not known to be behind.
    static constexpr std::size_t kKeptInFull = 1024;

    /// Queues `text`; false when it was dropped (an Other beyond the cap). With `replace`
    /// (the host is behind) a waiting message of the same kind for the same key takes the
    /// new text instead; so does any beyond kKeptInFull waiting messages.
    bool Push(Kind kind, const std::string& context, std::string text, bool replace);
    /// Queues a dial's setFeedback with these items, whose text is `text`. With `replace`,
    /// or beyond kKeptInFull, the latest waiting feedback of the dial takes these items
    /// over its own instead: items the newer one does not name keep what the older gave.
    void PushFeedback(const std::string& context, nlohmann::json items, std::string text,
                      bool replace);
    /// The oldest waiting message, taken out of the queue.
    std::optional<std::string> Pop();
    bool Empty() const { return mWaiting.empty(); }
    std::size_t Size() const { return mWaiting.size(); }
    /// Messages dropped by the cap so far.
    std::size_t Dropped() const { return mDropped; }

private:
    struct Entry {
        Kind kind;
        std::string context;
        std::string text;
        /// A feedback's items, for a newer feedback to merge into; null otherwise.
        nlohmann::json items;
    };

    std::deque<Entry> mWaiting;
    std::size_t mOthers = 0;
    std::size_t mDropped = 0;
};
