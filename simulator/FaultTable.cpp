/*
 * Holds the injected faults in one map in which "*" is an ordinary key, so a lookup tries the
 * operation's own name first and the star second.
 */
#include "FaultTable.h"

std::optional<FaultTable::Mode> FaultTable::ParseMode(std::string_view name) {
    if (name == "none") return Mode::None;
    if (name == "error") return Mode::Error;
    if (name == "hang") return Mode::Hang;
    if (name == "delay") return Mode::Delay;
    return std::nullopt;
}

void FaultTable::Set(const std::string& operation, Fault fault) {
    if (fault.mode == Mode::None) {
        if (operation == "*") {
            faults.clear();
        } else {
            // Removes only the operation's own entry: while "*" has a fault, the operation still
            // gets that one.
            faults.erase(operation);
        }
        return;
    }
    faults[operation] = fault;
}

FaultTable::Fault FaultTable::For(std::string_view operation) const {
    if (faults.empty()) return {};
    if (const auto own = faults.find(std::string(operation)); own != faults.end())
        return own->second;
    if (const auto every = faults.find("*"); every != faults.end()) return every->second;
    return {};
}
