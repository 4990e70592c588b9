#pragma once

#include <string>

/// Loading the binding library at run time: the one thing about the bridge
/// that differs per platform (dlopen on Linux, LoadLibrary on Windows).
namespace shared_library {

/// The binding library's file name on this platform.
extern const char* const kBindingLibraryFile;

/// Loads `fileName` from the folder this library (the bridge) was loaded
/// from, never from a search path. The library stays loaded for the life of
/// the process, as an assembly does; loading it again only finds it again.
/// Throws std::runtime_error naming the file and the system's reason.
void* LoadBesideThisLibrary(const std::string& fileName);

/// The address `library` exports under `symbol`; nullptr when none.
void* FindSymbol(void* library, const char* symbol);

}  // namespace shared_library
