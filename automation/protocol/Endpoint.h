#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Where a running Vorlane listens and how long a client waits for it. The
/// binding and the simulator both ask these functions, so they always agree.
///
/// Vorlane serves a Unix-domain socket, or, where those are not to be had
/// (Windows), TCP on the loopback interface. Its TCP endpoint is described by
/// an endpoint file, {"port": N, "token": "T"}, written anew at every start:
/// a client reads it, connects to the port and presents the token first.
namespace automation {

/// The call time-out when VORLANE_CALL_TIMEOUT_MS does not give one.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{2000};

/// The file name of the endpoint file: in %LOCALAPPDATA%\Vorlane on Windows,
/// beside the socket on Linux (vorlane-sim --tcp).
inline constexpr std::string_view kEndpointFileName = "automation-endpoint.json";

/// How a client reaches a running Vorlane.
struct AutomationAddress {
    enum class Transport { UnixSocket, Tcp };

    Transport transport = Transport::UnixSocket;
    /// The socket's path, or for TCP the endpoint file's path (UTF-8).
    std::string path;

    static AutomationAddress UnixSocket(std::string socketPath) {
        return {Transport::UnixSocket, std::move(socketPath)};
    }
    static AutomationAddress TcpEndpoint(std::string endpointFile) {
        return {Transport::Tcp, std::move(endpointFile)};
    }
};

/// The socket path from explicit values: `automationSocket` when set and
/// non-empty, else `runtimeDirectory`/vorlane/automation.sock when that is
/// set and non-empty, else /tmp/vorlane-<userId>/automation.sock.
/// Null pointers count as unset.
std::string ResolveSocketPath(const char* automationSocket, const char* runtimeDirectory,
                              unsigned long userId);

/// The address from explicit values, as a Linux client chooses it: the TCP
/// endpoint described by `endpointFile` when that is set and non-empty, else
/// the socket `socketPath`.
AutomationAddress ResolveLinuxAddress(const char* endpointFile, const std::string& socketPath);

/// The endpoint file as a Windows client finds it: `endpointFile` when set
/// and non-empty, else `localAppData`\Vorlane\automation-endpoint.json; empty
/// when neither is set (no Vorlane can be found then).
std::string ResolveWindowsEndpointFile(const char* endpointFile, const char* localAppData);

/// The endpoint file that `vorlane-sim --tcp` writes: `endpointFile` when set
/// and non-empty, else automation-endpoint.json in the socket's directory.
std::string ResolveSimulatorEndpointFile(const char* endpointFile, const std::string& socketPath);

#if !defined(_WIN32)
/// The socket path for this process: VORLANE_AUTOMATION_SOCKET,
/// XDG_RUNTIME_DIR and the real user id.
std::string DefaultSocketPath();
#endif

/// The address for this process. On Linux: the TCP endpoint when
/// VORLANE_AUTOMATION_ENDPOINT is set, else the socket of DefaultSocketPath().
/// On Windows always TCP, through the endpoint file ResolveWindowsEndpointFile()
/// gives for VORLANE_AUTOMATION_ENDPOINT and %LOCALAPPDATA%.
AutomationAddress DefaultAddress();

/// What an endpoint file says.
struct EndpointFile {
    std::uint16_t port = 0;
    /// 64 lower-case hexadecimal digits.
    std::string token;
};

/// Parses the text of an endpoint file; nothing unless it is an object with
/// an integer "port" from 1 to 65535 and a "token" of 64 lower-case
/// hexadecimal digits.
std::optional<EndpointFile> ParseEndpointFile(std::string_view text);

/// The text of the endpoint file at `path` (UTF-8); nothing when it cannot be read.
std::optional<std::string> ReadEndpointText(const std::string& path);

/// The text of an endpoint file for these values, line feed included.
std::string EncodeEndpointFile(const EndpointFile& endpoint);

/// The time-out from a VORLANE_CALL_TIMEOUT_MS value: a positive decimal
/// number of milliseconds; anything else (null, empty, not a number, zero,
/// negative, absurdly large) gives the default.
std::chrono::milliseconds ParseCallTimeout(const char* text);

/// The call time-out for this process, from VORLANE_CALL_TIMEOUT_MS.
std::chrono::milliseconds CallTimeout();

}  // namespace automation
