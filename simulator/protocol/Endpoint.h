#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

/// Where a running Vorlane listens and how long a client waits for it. The
/// binding and the simulator both ask these functions, so they always agree.
namespace automation {

/// The call time-out when VORLANE_CALL_TIMEOUT_MS does not give one.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{2000};

/// The socket path from explicit values: `automationSocket` when set and
/// non-empty, else `runtimeDirectory`/vorlane/automation.sock when that is
/// set and non-empty, else /tmp/vorlane-<userId>/automation.sock.
/// Null pointers count as unset.
std::string ResolveSocketPath(const char* automationSocket, const char* runtimeDirectory, uid_t userId);

/// The socket path for this process: VORLANE_AUTOMATION_SOCKET,
/// XDG_RUNTIME_DIR and the real user id.
std::string DefaultSocketPath();

/// The time-out from a VORLANE_CALL_TIMEOUT_MS value: a positive decimal
/// number of milliseconds; anything else (null, empty, not a number, zero,
/// negative, absurdly large) gives the default.
std::chrono::milliseconds ParseCallTimeout(const char* text);

/// The call time-out for this process, from VORLANE_CALL_TIMEOUT_MS.
std::chrono::milliseconds CallTimeout();

}  // namespace automation
