/*
 * Works out the socket path and the call time-out from environment values. The functions that take
 * explicit values hold the rules, and the ones without parameters feed them from the environment.
 */
#include "Endpoint.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace automation {

std::string ResolveSocketPath(const char* automationSocket, const char* runtimeDirectory, uid_t userId) {
    if (automationSocket != nullptr && *automationSocket != '\0') return automationSocket;
    if (runtimeDirectory != nullptr && *runtimeDirectory != '\0') {
        return std::string(runtimeDirectory) + "/vorlane/automation.sock";
    }
    return "/tmp/vorlane-" + std::to_string(userId) + "/automation.sock";
}

std::string DefaultSocketPath() {
    return ResolveSocketPath(std::getenv("VORLANE_AUTOMATION_SOCKET"), std::getenv("XDG_RUNTIME_DIR"), getuid());
}

std::chrono::milliseconds ParseCallTimeout(const char* text) {
    // Requiring a leading digit rules out the spaces and signs that strtol() would accept, as in "
    // 50" or "+50".
    if (text == nullptr || *text < '0' || *text > '9') return kDefaultCallTimeout;
    // A day is far beyond any sensible wait and keeps deadline arithmetic
    // clear of overflow.
    constexpr long kLongest = 24L * 60 * 60 * 1000;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the number is refused too: "1500ms" gives the default, not 1500.
    if (errno != 0 || *end != '\0' || value <= 0 || value > kLongest) return kDefaultCallTimeout;
    return std::chrono::milliseconds(value);
}

std::chrono::milliseconds CallTimeout() { return ParseCallTimeout(std::getenv("VORLANE_CALL_TIMEOUT_MS")); }

}  // namespace automation
