#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Operations.h"

/// The binding requests received since the last sim.Calls (or sim.TimedCalls), oldest
/// first. Nobody may ever ask (a long demo run, say), so the log keeps only the newest
/// entries, within a generous number and a generous size: requests may carry arguments of
/// up to a megabyte each.
///
/// Each entry is kept as the JSON text it has in the reply, and the reply is handed out in
/// parts made of the entries themselves: the log is never held twice, however large it is.
/// Each entry also keeps when its request arrived, for the readers that line the calls up
/// with what else happened on the machine meanwhile.
class CallLog {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kDefaultEntryLimit = 100000;
    static constexpr std::size_t kDefaultByteLimit = 64 * 1024 * 1024;

    explicit CallLog(std::size_t maximumEntries = kDefaultEntryLimit,
                     std::size_t maximumBytes = kDefaultByteLimit)
        : entryLimit(maximumEntries), byteLimit(maximumBytes) {}

    void Record(int connection, const automation::OperationInfo& operation,
                const nlohmann::json& arguments, Clock::time_point arrived = {});

    /// Hands out every entry as the JSON array [{"args", "conn", "op"}, ...] with `before`
    /// and `after` around it, in parts that are meant to be sent one after the other, and
    /// starts afresh. Small entries are gathered into parts of some kilobytes; a large one
    /// is a part by itself. With `withArrivals` every entry also says when its request
    /// arrived: "at", in microseconds of the machine's monotonic clock (the one
    /// std::chrono::steady_clock reads in every program on the machine), so another program
    /// can put the calls beside its own events.
    std::vector<std::string> Take(std::string_view before, std::string_view after,
                                  bool withArrivals = false);

    /// The JSON text the entries take up; never more than the byte limit.
    std::size_t Bytes() const { return bytes; }

private:
    struct Entry {
        /// {"args":...,"conn":N,"op":"..."}, with room for one more character.
        std::string text;
        /// Where the arguments end in `text`: an arrival time goes there, keeping the
        /// members in the order of their names.
        std::size_t argumentsEnd = 0;
        std::int64_t arrivedMicroseconds = 0;
    };

    std::size_t entryLimit;
    std::size_t byteLimit;
    /// The recorded requests, oldest first.
    std::deque<Entry> entries;
    std::size_t bytes = 0;
};
