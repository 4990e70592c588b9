#include "CallLog.h"

#include <string>

void CallLog::Record(int connection, std::string_view operation, const nlohmann::json& arguments) {
    if (entries.size() >= limit) entries.pop_front();
    entries.push_back({{"conn", connection}, {"op", std::string(operation)}, {"args", arguments}});
}

nlohmann::json CallLog::Take() {
    nlohmann::json calls = nlohmann::json::array();
    for (nlohmann::json& entry : entries) calls.push_back(std::move(entry));
    entries.clear();
    return calls;
}
