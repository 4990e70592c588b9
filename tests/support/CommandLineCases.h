#pragma once

#include <string>
#include <vector>

/// One command line the host could start vorlane-keys with, and the exit code
/// it must end with.
struct CommandLineCase {
    std::vector<std::string> arguments;
    int exitCode;
};

/// The command lines that decide the exit code, for the program on every
/// platform. `port` must refuse connections: a valid command line then ends
/// at once with 0 after the refused connection, a bad one with 1 before it.
std::vector<CommandLineCase> CommandLineCases(const std::string& port);

/// The arguments quoted one by one, for a test's trace.
std::string DescribeArguments(const std::vector<std::string>& arguments);
