/*
 * Holds received requests in a bounded queue and hands them out as one JSON array, emptying
 * itself.
 */
#include "CallLog.h"

#include <string>

void CallLog::Record(int connection, const automation::OperationInfo& operation,
                     nlohmann::json&& arguments) {
    // At the default limit, request 100001 pushes out the first.
    if (entries.size() >= limit) entries.pop_front();
    // The operation is kept by address and must outlive the entry.
    entries.push_back({connection, &operation, std::move(arguments)});
}

nlohmann::json CallLog::Take() {
    nlohmann::json calls = nlohmann::json::array();
    for (Entry& entry : entries) {
        calls.push_back({{"conn", entry.connection},
                         {"op", std::string(entry.operation->name)},
                         {"args", std::move(entry.arguments)}});
    }
    entries.clear();
    return calls;
}
