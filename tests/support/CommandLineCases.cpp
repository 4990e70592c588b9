/*
 * Builds a table of argument lists paired with the exit code expected for each, and turns such a
 * list into text for a trace. Many rows are one valid list of eight arguments with a single slot
 * replaced.
 */
#include "CommandLineCases.h"

std::vector<CommandLineCase> CommandLineCases(const std::string& port) {
    const std::vector<std::string> valid = {
        "-port", port, "-pluginUUID", "U1", "-registerEvent", "registerPlugin", "-info", "{}"};
    // Works on a copy, so rows stay independent. Index 1 is the port's value, 3 the UUID's, 5 the
    // event's and 7 the info's.
    const auto with = [&](size_t index, const std::string& value) {
        std::vector<std::string> arguments = valid;
        arguments[index] = value;
        return arguments;
    };
    std::vector<std::string> seven = valid;
    seven.pop_back();
    std::vector<std::string> nine = valid;
    nine.push_back("extra");
    // In the last row "-info" is also a value, so flags count only at even positions.
    return {
        {valid, 0},
        {{"-info", "{}", "-registerEvent", "registerPlugin", "-pluginUUID", "U1", "-port", port},
         0},
        {{}, 1},
        {seven, 1},
        {nine, 1},
        {with(0, "-Port"), 1},
        {with(1, "letters"), 1},
        {with(1, "0"), 1},
        {with(1, port + "abc"), 0},
        {with(1, "-5"), 0},
        {with(1, "70000"), 0},
        // Would wrap to 0 (exit code 1) if the conversion overflowed.
        {with(1, "4294967296"), 0},
        {with(1, "99999999999999999999999"), 0},
        {{"-pluginUUID", "A", "-port", port, "-pluginUUID", "B", "-info", "{}"}, 1},
        {with(7, "none"), 0},
        {with(7, ""), 1},
        {with(3, ""), 1},
        {with(5, ""), 1},
        {{"-pluginUUID", "-info", "-registerEvent", "r", "-port", port, "-info", "x"}, 0},
    };
}

std::string DescribeArguments(const std::vector<std::string>& arguments) {
    std::string text;
    // The quotes keep an empty argument visible, as ''.
    for (const auto& argument : arguments) text += "'" + argument + "' ";
    return text;
}
