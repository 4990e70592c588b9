#pragma once

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Operations.h"

/// The binding requests received since the last sim.Calls, oldest first.
/// Nobody may ever ask (a long demo run, say), so the log keeps only the
/// newest entries, within a generous number and a generous size: requests
/// may carry arguments of up to a megabyte each.
///
/// Each entry is kept as the JSON text it has in the reply, and the reply is
/// handed out in parts made of the entries themselves: the log is never held
/// twice, however large it is.
class CallLog {
public:
    static constexpr std::size_t kDefaultEntryLimit = 100000;
    static constexpr std::size_t kDefaultByteLimit = 64 * 1024 * 1024;

    explicit CallLog(std::size_t maximumEntries = kDefaultEntryLimit,
                     std::size_t maximumBytes = kDefaultByteLimit)
        : entryLimit(maximumEntries), byteLimit(maximumBytes) {}

    void Record(int connection, const automation::OperationInfo& operation,
                const nlohmann::json& arguments);

    /// Hands out every entry as the JSON array [{"args", "conn", "op"}, ...]
    /// with `before` and `after` around it, in parts that are meant to be
    /// sent one after the other, and starts afresh. Small entries are
    /// gathered into parts of some kilobytes; a large one is a part by itself.
    std::vector<std::string> Take(std::string_view before, std::string_view after);

    /// The JSON text the entries take up; never more than the byte limit.
    std::size_t Bytes() const { return bytes; }

private:
    std::size_t entryLimit;
    std::size_t byteLimit;
    /// The JSON text of each recorded request, oldest first, with room for one more character.
    std::deque<std::string> entries;
    std::size_t bytes = 0;
};
