#pragma once

#include <string>

/// The system's own text for a Windows error code (GetLastError(),
/// WSAGetLastError()), in UTF-8 and without the trailing line break; the
/// code in decimal when the system has no text for it.
std::string WindowsErrorText(unsigned long code);
