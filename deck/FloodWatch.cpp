#include "FloodWatch.h"

FloodWatch::FloodWatch(std::size_t messageLimit) : limit(messageLimit) {}

bool FloodWatch::Note(Clock::time_point arrival) {
    arrivals.push_back(arrival);
    // Only whether the count passes the limit matters, so the oldest times
    // beyond it are dropped: a flood of any size costs the same to watch.
    while (arrivals.size() > limit + 1 || arrival - arrivals.front() >= std::chrono::seconds(1)) {
        arrivals.pop_front();
    }
    if (flooding) {
        if (arrivals.size() <= limit / 2) {
            flooding = false;
        }
        return false;
    }
    flooding = arrivals.size() > limit;
    return flooding;
}

void FloodWatch::Reset() {
    arrivals.clear();
    flooding = false;
}
