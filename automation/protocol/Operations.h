#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "OperationList.h"

/// The automation protocol spoken between the binding (client) and a running
/// Vorlane (server). The binding's operations come from their list
/// (OperationList.h), the simulator's controls from theirs, and both ends
/// read them from this table: the binding to check what it sends and what it
/// gets back, the simulator to check what it receives and to dispatch it.
namespace automation {

/// Every request the endpoint answers: the binding's operations first, in the
/// order of their list, then the simulator's controls, in the order of theirs.
// clang-format off
enum class Operation {
#define VORLANE_ENUMERATOR(name, ...) name,
    VORLANE_REQUESTS(VORLANE_ENUMERATOR)
    VORLANE_SIMULATOR_CONTROLS(VORLANE_ENUMERATOR)
#undef VORLANE_ENUMERATOR
};
// clang-format on

/// The JSON shapes that arguments and results take on the wire.
enum class ValueType {
    Null,            ///< null: the operation has no result
    Bool,            ///< true or false
    Int,             ///< an integer that fits a signed 32-bit integer
    String,          ///< a string
    NullableString,  ///< a string or null
    StringList,      ///< an array of strings
    Object,          ///< any object
    Array,           ///< any array
};

struct OperationInfo {
    Operation operation;
    /// The name on the wire, e.g. "IsShotIDLive" or "sim.State".
    std::string_view name;
    std::vector<ValueType> arguments;
    ValueType result;
    /// True for the simulator's own controls, which the binding never sends.
    bool control;
};

/// All operations, in the order of `Operation`.
const std::vector<OperationInfo>& AllOperations();

/// The entry of one operation.
const OperationInfo& Describe(Operation operation);

/// The entry with this wire name, or nullptr when no operation has it.
const OperationInfo* FindOperation(std::string_view name);

/// Whether `value` has the shape `type`.
bool IsOfType(ValueType type, const nlohmann::json& value);

/// Checks `arguments` against the operation's argument list. Returns an empty
/// string when they fit, else a message that says what was expected.
std::string CheckArguments(const OperationInfo& operation, const nlohmann::json& arguments);

/// A readable name of a shape, for error messages ("int", "string or null").
std::string_view TypeName(ValueType type);

}  // namespace automation
