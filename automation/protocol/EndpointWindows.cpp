// Where a Windows client finds Vorlane: the endpoint file named by the
// process's environment, read in UTF-16 so that a profile folder of any name
// works whatever the code page.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Endpoint.h"

namespace automation {
namespace {

/// The variable's value in UTF-8; nothing when it is not set.
std::optional<std::string> Variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return std::filesystem::path(value).u8string();
        }
        // Too small: `length` is the size needed, terminator included.
        value.resize(length);
    }
}

}  // namespace

AutomationAddress DefaultAddress() {
    const std::optional<std::string> endpointFile = Variable(L"VORLANE_AUTOMATION_ENDPOINT");
    const std::optional<std::string> localAppData = Variable(L"LOCALAPPDATA");
    return AutomationAddress::TcpEndpoint(
        ResolveWindowsEndpointFile(endpointFile ? endpointFile->c_str() : nullptr,
                                   localAppData ? localAppData->c_str() : nullptr));
}

}  // namespace automation
