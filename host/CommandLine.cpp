/*
 * Turns the host's argument vector into a checked CommandLine, or into nothing. ParseCommandLine
 * walks the flag/value pairs and hands the port text to ParsePort, which can't report an error:
 * unreadable text becomes 0, and the final check treats that as a missing port.
 */
#include "CommandLine.h"

#include <climits>
#include <cstring>

namespace {

bool IsBlank(char character) {
    // The white space of the C locale, as isspace sees it.
    return character == ' ' || (character >= '\t' && character <= '\r');
}

}  // namespace

int ParsePort(const std::string& text) {
    size_t position = 0;
    while (position < text.size() && IsBlank(text[position])) ++position;

    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }

    // Accumulate the magnitude in 64 bits and stop growing once it is past
    // the 32-bit range: any longer run of digits saturates the same way.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        // The test comes before the multiplication, so magnitude stays below about ten times the
        // limit and fits in 64 bits. For "99999999999" the tenth digit gives 9999999999, the
        // eleventh is skipped, and the result is clamped to 2147483647.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[position] - '0');
    }
    if (magnitude > limit) magnitude = limit;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv) {
    constexpr int kExpectedCount = 9;
    // Nine is the program name plus four pairs.
    if (argc != kExpectedCount || argv == nullptr) return std::nullopt;

    CommandLine result;
    // Visits 1, 3, 5 and 7, so a value that looks like a flag is still taken as a value.
    for (int flagIndex = 1; flagIndex + 1 < kExpectedCount; flagIndex += 2) {
        const char* flag = argv[flagIndex];
        const char* value = argv[flagIndex + 1];
        if (flag == nullptr || value == nullptr) return std::nullopt;
        if (std::strcmp(flag, "-port") == 0) {
            result.port = ParsePort(value);
        } else if (std::strcmp(flag, "-pluginUUID") == 0) {
            result.pluginUUID = value;
        } else if (std::strcmp(flag, "-registerEvent") == 0) {
            result.registerEvent = value;
        } else if (std::strcmp(flag, "-info") == 0) {
            result.info = value;
        }
    }

    // The defaults 0 and empty reveal a flag that never came, for instance when another was
    // repeated.
    if (result.port == 0 || result.pluginUUID.empty() || result.registerEvent.empty() ||
        result.info.empty()) {
        return std::nullopt;
    }
    return result;
}
