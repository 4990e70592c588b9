#include "CallLog.h"

namespace {

/// Entries smaller than this are copied together into one part.
constexpr std::size_t kGatheredPartBytes = 64 * 1024;

}  // namespace

void CallLog::Record(int connection, const automation::OperationInfo& operation,
                     const nlohmann::json& arguments, Clock::time_point arrived) {
    const std::string argumentText =
        arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string rest = ",\"conn\":" + std::to_string(connection) +
                             ",\"op\":" + nlohmann::json(std::string(operation.name)).dump() + "}";
    constexpr std::string_view opening = "{\"args\":";
    // Sized exactly, plus the comma that follows it in the reply: grown by
    // appending, a megabyte entry would keep room for two.
    Entry entry;
    entry.text.reserve(opening.size() + argumentText.size() + rest.size() + 1);
    entry.text += opening;
    entry.text += argumentText;
    entry.argumentsEnd = entry.text.size();
    entry.text += rest;
    entry.arrivedMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(arrived.time_since_epoch()).count();
    // An entry larger than the whole log still goes in, alone: the newest
    // request is the one a test most likely asks about.
    while (!entries.empty() &&
           (entries.size() >= entryLimit || bytes + entry.text.size() > byteLimit)) {
        bytes -= entries.front().text.size();
        entries.pop_front();
    }
    bytes += entry.text.size();
    entries.push_back(std::move(entry));
}

std::vector<std::string> CallLog::Take(std::string_view before, std::string_view after,
                                       bool withArrivals) {
    std::vector<std::string> parts;
    std::string gathered(before);
    gathered += '[';
    while (!entries.empty()) {
        Entry next = std::move(entries.front());
        entries.pop_front();
        std::string entry = std::move(next.text);
        if (withArrivals) {
            entry.insert(next.argumentsEnd, ",\"at\":" + std::to_string(next.arrivedMicroseconds));
        }
        if (!entries.empty()) entry += ',';
        if (entry.size() < kGatheredPartBytes) {
            gathered += entry;
        } else {
            parts.push_back(std::move(gathered));
            parts.push_back(std::move(entry));
            gathered.clear();
        }
        if (gathered.size() >= kGatheredPartBytes) {
            parts.push_back(std::move(gathered));
            gathered.clear();
        }
    }
    gathered += ']';
    gathered += after;
    parts.push_back(std::move(gathered));
    bytes = 0;
    return parts;
}
