#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

/// Tells when a peer sends more messages than a sane one would: more than
/// `limit` within one second starts a flood, and the flood lasts until no
/// more than half of `limit` arrived within the last second. The two
/// thresholds keep a peer that hovers around the limit from starting a new
/// flood with every other message.
class FloodWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit FloodWatch(std::size_t limit);

    /// Counts one message; true only for the message that starts a flood.
    bool Note(Clock::time_point arrival);
    bool Flooding() const { return flooding; }
    void Reset();

private:
    std::size_t limit;
    /// Arrival times within the last second, at most `limit` + 1 of them.
    std::deque<Clock::time_point> arrivals;
    bool flooding = false;
};
