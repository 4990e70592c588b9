#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "SharedLibrary.h"
#include "WindowsErrorText.h"

namespace shared_library {
namespace {

/// Any object of this library: the module that holds it is the bridge.
const char kLocationAnchor = 0;

/// Paths go through UTF-16 so that a plugin folder of any name works,
/// whatever the code page.
std::filesystem::path FolderOfThisLibrary() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&kLocationAnchor), &self)) {
        throw std::runtime_error("cannot tell where VorlaneBridge.dll was loaded from: " +
                                 WindowsErrorText(::GetLastError()));
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw std::runtime_error("cannot tell where VorlaneBridge.dll was loaded from: " +
                                     WindowsErrorText(::GetLastError()));
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

const char* const kBindingLibraryFile = "VorlaneLibrary.dll";

void* LoadBesideThisLibrary(const std::string& fileName) {
    const std::filesystem::path path = FolderOfThisLibrary() / std::filesystem::u8path(fileName);
    // The full path, and the library's own folder first for whatever it
    // needs in turn: never the current directory or PATH.
    HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        throw std::runtime_error("cannot load " + path.u8string() + ": " +
                                 WindowsErrorText(::GetLastError()));
    }
    return reinterpret_cast<void*>(library);
}

std::vector<std::string> ExportedNames(void* library) {
    // The export directory of the loaded image: its addresses are relative to
    // where the image starts, which is what the module handle points at.
    const auto* image = static_cast<const unsigned char*>(library);
    const auto* dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* ntHeaders = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dosHeader->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        ntHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (directory.Size == 0) return names;
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + directory.VirtualAddress);
    const auto* nameAddresses = reinterpret_cast<const DWORD*>(image + exports->AddressOfNames);
    for (DWORD index = 0; index < exports->NumberOfNames; ++index) {
        names.emplace_back(reinterpret_cast<const char*>(image + nameAddresses[index]));
    }
    return names;
}

void* FindSymbol(void* library, const char* symbol) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace shared_library
