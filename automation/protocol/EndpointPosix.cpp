// Where a Linux client finds Vorlane: the process's environment and user id.

#include <unistd.h>

#include <cstdlib>

#include "Endpoint.h"

namespace automation {

std::string DefaultSocketPath() {
    return ResolveSocketPath(std::getenv("VORLANE_AUTOMATION_SOCKET"),
                             std::getenv("XDG_RUNTIME_DIR"), getuid());
}

AutomationAddress DefaultAddress() {
    return ResolveLinuxAddress(std::getenv("VORLANE_AUTOMATION_ENDPOINT"), DefaultSocketPath());
}

}  // namespace automation
