#pragma once

#include <stdexcept>
#include <string>

/// Why an endpoint of the simulated Vorlane could not be set up; the message
/// is for the user.
class EndpointRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Makes sure `directory` is this user's alone: creates it and any missing
/// parents with mode 0700, and throws EndpointRefused when it is not a
/// directory, belongs to another user or is open to group or others.
void PreparePrivateDirectory(const std::string& directory);
