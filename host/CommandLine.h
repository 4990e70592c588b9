#pragma once

#include <optional>
#include <string>

/// The values the host passes on the program's command line.
struct CommandLine {
    int port = 0;
    std::string pluginUUID;
    std::string registerEvent;
    /// Only checked for being present; its content is never read.
    std::string info;
};

/// Reads the command line the host starts the program with: exactly four
/// flag/value pairs ("-port", "-pluginUUID", "-registerEvent", "-info") in any
/// order. Pairs with an unknown flag are skipped whole and a repeated flag
/// keeps its last value. Returns nothing when the count is wrong, the port
/// reads as 0 or one of the three texts is empty.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv);

/// Reads a port the way `atoi` does (leading white space, an optional sign,
/// then decimal digits up to the first other character; no digits is 0), but
/// a value beyond the 32-bit range saturates at INT_MIN or INT_MAX instead of
/// overflowing, so it stays non-zero and can never name a reachable port.
int ParsePort(const std::string& text);
