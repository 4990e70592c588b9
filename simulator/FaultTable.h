#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

/// Faults injected with sim.Fault: per operation name, or "*" for every
/// operation of the binding. An entry for the operation itself wins over "*".
class FaultTable {
public:
    enum class Mode { None, Error, Hang, Delay };

    struct Fault {
        Mode mode = Mode::None;
        std::chrono::milliseconds delay{0};
    };

    /// The mode for a sim.Fault mode name ("error", "hang", "delay", "none").
    static std::optional<Mode> ParseMode(std::string_view name);

    /// Sets the fault of `operation` (or of every operation for "*"). Mode
    /// None clears it; for "*" it clears every fault.
    void Set(const std::string& operation, Fault fault);

    /// The fault that applies to `operation` now.
    Fault For(std::string_view operation) const;

private:
    /// Faults by operation name; "*" is the one for every operation.
    std::unordered_map<std::string, Fault> faults;
};
