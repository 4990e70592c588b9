#pragma once

#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>

#include "Operations.h"

/// The binding requests received since the last sim.Calls, oldest first.
/// Nobody may ever ask (a long demo run, say), so the log keeps only the
/// newest entries beyond a generous limit.
class CallLog {
public:
    static constexpr std::size_t kDefaultLimit = 100000;

    explicit CallLog(std::size_t entryLimit = kDefaultLimit) : limit(entryLimit) {}

    /// Records one request; takes the arguments over.
    void Record(int connection, const automation::OperationInfo& operation,
                nlohmann::json&& arguments);

    /// Hands out every entry as [{"conn", "op", "args"}, ...] and starts afresh.
    nlohmann::json Take();

private:
    struct Entry {
        int connection;
        const automation::OperationInfo* operation;
        nlohmann::json arguments;
    };

    std::size_t limit;
    /// The recorded requests, oldest first.
    std::deque<Entry> entries;
};
