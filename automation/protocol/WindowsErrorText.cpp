/*
 * Fetches the system's message for an error code, trims its end and converts it, falling back to
 * the number.
 */
#include "WindowsErrorText.h"

#include <windows.h>

#include <filesystem>

std::string WindowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, so it is copied before
    // LocalFree() releases it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length == 0 ? std::wstring() : std::wstring(text, length);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    if (message.empty()) return "error " + std::to_string(code);
    return std::filesystem::path(message).u8string();
}
