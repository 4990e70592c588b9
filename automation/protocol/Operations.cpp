/*
 * Expands the two operation lists into one table and checks JSON values against the wire types
 * recorded there. The table is built on the first call of AllOperations() and is not changed
 * afterwards. Describe() reaches an entry by position and FindOperation() by wire name, both
 * handing out the table's own entry. CheckArguments() takes such an entry, tests the arguments
 * through IsOfType() and words a mismatch with TypeName().
 */
#include "Operations.h"

#include <cstdint>
#include <limits>
#include <string>

namespace automation {
namespace {

/// How an argument and a result of each shape travel on the wire.
std::vector<ValueType> ArgumentsOnTheWire(Shape argument) {
    switch (argument) {
        case Shape::None:
            return {};
        case Shape::Bool:
            return {ValueType::Bool};
        case Shape::Int:
            return {ValueType::Int};
        case Shape::Text:
            return {ValueType::String};
    }
    // Reached only by a value outside the enumeration; running off the end instead would be
    // undefined behaviour.
    return {};
}

ValueType ResultOnTheWire(Shape result) {
    switch (result) {
        case Shape::None:
            return ValueType::Null;
        case Shape::Bool:
            return ValueType::Bool;
        case Shape::Int:
            return ValueType::Int;
        case Shape::Text:
            // Null is accepted in a Text result but not in a Text argument, which travels as
            // String.
            return ValueType::NullableString;
    }
    return ValueType::Null;
}

/// The wire types under the bare names the controls' list gives them.
namespace wire_types {
// A control's argument types are pasted as one group, so no prefix can be added to each; these
// constants let `Int, StringList` compile as it stands.
constexpr ValueType Null = ValueType::Null;
constexpr ValueType Bool = ValueType::Bool;
constexpr ValueType Int = ValueType::Int;
constexpr ValueType String = ValueType::String;
constexpr ValueType StringList = ValueType::StringList;
constexpr ValueType Object = ValueType::Object;
constexpr ValueType Array = ValueType::Array;
}  // namespace wire_types

// The SwitchLayer line becomes {Operation::SwitchLayer, "SwitchLayer", {Int}, Bool, false}, and
// the SimSetLayer line {Operation::SimSetLayer, "sim.SetLayer", {Int, StringList}, Null, true}.
std::vector<OperationInfo> BuildTable() {
    using namespace wire_types;
    // In the order of the enumeration: Describe() indexes it.
    return {
#define VORLANE_TABLE_ENTRY(name, result, argument, neutral)                                      \
    {Operation::name, #name, ArgumentsOnTheWire(Shape::argument), ResultOnTheWire(Shape::result), \
     false},
        VORLANE_REQUESTS(VORLANE_TABLE_ENTRY)
#undef VORLANE_TABLE_ENTRY
#define VORLANE_CONTROL_ENTRY(name, op, arguments, result) \
    {Operation::name, op, {VORLANE_UNPARENTHESIZED arguments}, result, true},
            VORLANE_SIMULATOR_CONTROLS(VORLANE_CONTROL_ENTRY)
#undef VORLANE_CONTROL_ENTRY
    };
}

// Unsigned values must be tested first, because is_number_integer() holds for them too:
// 18446744073709551615 read as a signed 64-bit number would become -1 and pass. A number stored as
// floating point, such as 1.0, is refused.
bool FitsInt32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= std::numeric_limits<std::int32_t>::min() &&
               number <= std::numeric_limits<std::int32_t>::max();
    }
    return false;
}

}  // namespace

const std::vector<OperationInfo>& AllOperations() {
    static const std::vector<OperationInfo> table = BuildTable();
    return table;
}

const OperationInfo& Describe(Operation operation) {
    // The index is not checked; it relies on the enumerators counting up from zero in the table's
    // order.
    return AllOperations()[static_cast<std::size_t>(operation)];
}

const OperationInfo* FindOperation(std::string_view name) {
    for (const OperationInfo& entry : AllOperations()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

bool IsOfType(ValueType type, const nlohmann::json& value) {
    switch (type) {
        case ValueType::Null:
            return value.is_null();
        case ValueType::Bool:
            return value.is_boolean();
        case ValueType::Int:
            return FitsInt32(value);
        case ValueType::String:
            return value.is_string();
        case ValueType::NullableString:
            return value.is_string() || value.is_null();
        case ValueType::StringList:
            if (!value.is_array()) return false;
            // An empty array passes, as no item contradicts the type.
            for (const auto& item : value) {
                if (!item.is_string()) return false;
            }
            return true;
        case ValueType::Object:
            return value.is_object();
        case ValueType::Array:
            return value.is_array();
    }
    return false;
}

std::string_view TypeName(ValueType type) {
    switch (type) {
        case ValueType::Null:
            return "null";
        case ValueType::Bool:
            return "bool";
        case ValueType::Int:
            return "int";
        case ValueType::String:
            return "string";
        case ValueType::NullableString:
            return "string or null";
        case ValueType::StringList:
            return "array of strings";
        case ValueType::Object:
            return "object";
        case ValueType::Array:
            return "array";
    }
    return "?";
}

std::string CheckArguments(const OperationInfo& operation, const nlohmann::json& arguments) {
    // The array test is needed besides the size: a JSON null also has size 0 and would pass for an
    // operation without arguments.
    bool fits = arguments.is_array() && arguments.size() == operation.arguments.size();
    for (std::size_t index = 0; fits && index < operation.arguments.size(); ++index) {
        fits = IsOfType(operation.arguments[index], arguments[index]);
    }
    if (fits) return {};
    std::string expected;
    // For sim.SetLayer this gives "sim.SetLayer expects arguments (int, array of strings)";
    // without arguments the parentheses stay empty.
    for (ValueType type : operation.arguments) {
        if (!expected.empty()) expected += ", ";
        expected += TypeName(type);
    }
    return std::string(operation.name) + " expects arguments (" + expected + ")";
}

}  // namespace automation
