/*
 * Turns settings passed in as plain arguments into the address of a running Vorlane, and converts
 * the endpoint file between text and values. The resolvers share one rule: an explicit setting
 * wins, and a null or empty one falls through to the next choice. ReadEndpointText hands over raw
 * text, and ParseEndpointFile decides whether it is usable. Among these functions only CallTimeout
 * looks at the environment itself.
 */
#include "Endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace automation {
namespace {

bool IsSet(const char* value) {
    return value != nullptr && *value != '\0';
}

bool IsToken(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char digit : text) {
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return false;
    }
    return true;
}

}  // namespace

std::string ResolveSocketPath(const char* automationSocket, const char* runtimeDirectory,
                              unsigned long userId) {
    if (IsSet(automationSocket)) return automationSocket;
    if (IsSet(runtimeDirectory)) return std::string(runtimeDirectory) + "/vorlane/automation.sock";
    return "/tmp/vorlane-" + std::to_string(userId) + "/automation.sock";
}

AutomationAddress ResolveLinuxAddress(const char* endpointFile, const std::string& socketPath) {
    if (IsSet(endpointFile)) return AutomationAddress::TcpEndpoint(endpointFile);
    return AutomationAddress::UnixSocket(socketPath);
}

std::string ResolveWindowsEndpointFile(const char* endpointFile, const char* localAppData) {
    if (IsSet(endpointFile)) return endpointFile;
    if (IsSet(localAppData)) {
        return std::string(localAppData) + "\\Vorlane\\" + std::string(kEndpointFileName);
    }
    return {};
}

std::string ResolveSimulatorEndpointFile(const char* endpointFile, const std::string& socketPath) {
    if (IsSet(endpointFile)) return endpointFile;
    // The file goes beside the socket: /run/v/a.sock gives /run/v/automation-endpoint.json, and a
    // bare a.sock gives ./automation-endpoint.json.
    const std::size_t slash = socketPath.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    return directory + "/" + std::string(kEndpointFileName);
}

std::optional<EndpointFile> ParseEndpointFile(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value, which the object test below
    // rejects along with arrays and scalars.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto port = document.find("port");
    const auto token = document.find("token");
    if (port == document.end() || !port->is_number_integer() || token == document.end() ||
        !token->is_string()) {
        return std::nullopt;
    }
    // The range is checked at 64 bits, before narrowing: cast straight to 16 bits, 65537 would
    // pass as port 1.
    const std::int64_t number = port->get<std::int64_t>();
    if (number < 1 || number > 65535 || !IsToken(token->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    return EndpointFile{static_cast<std::uint16_t>(number), token->get<std::string>()};
}

std::optional<std::string> ReadEndpointText(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    // An empty file still counts as read and gives empty text, which ParseEndpointFile then
    // rejects.
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

std::string EncodeEndpointFile(const EndpointFile& endpoint) {
    return nlohmann::json{{"port", endpoint.port}, {"token", endpoint.token}}.dump() + "\n";
}

std::chrono::milliseconds ParseCallTimeout(const char* text) {
    // strtol would skip leading blanks and accept a sign, so the first character must already be a
    // digit. This also catches the empty string.
    if (text == nullptr || *text < '0' || *text > '9') return kDefaultCallTimeout;
    // A day is far beyond any sensible wait and keeps deadline arithmetic
    // clear of overflow.
    constexpr long kLongest = 24L * 60 * 60 * 1000;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good value.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The end check refuses trailing text: "1500ms" stops at the m and gives the default, not
    // 1500.
    if (errno != 0 || *end != '\0' || value <= 0 || value > kLongest) return kDefaultCallTimeout;
    return std::chrono::milliseconds(value);
}

std::chrono::milliseconds CallTimeout() {
    return ParseCallTimeout(std::getenv("VORLANE_CALL_TIMEOUT_MS"));
}

}  // namespace automation
