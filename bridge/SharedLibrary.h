#pragma once

#include <string>
#include <vector>

/// Loading the binding library at run time and reading what it exports: the
/// one thing about the bridge that differs per platform (dlopen and the ELF
/// symbol table on Linux, LoadLibrary and the PE export table on Windows).
namespace shared_library {

/// The binding library's file name on this platform.
extern const char* const kBindingLibraryFile;

/// Loads `fileName` from the folder this library (the bridge) was loaded
/// from, never from a search path. The library stays loaded for the life of
/// the process, as an assembly does; loading it again only finds it again.
/// Throws std::runtime_error naming the file and the system's reason.
void* LoadBesideThisLibrary(const std::string& fileName);

/// The names of the functions `library` exports, as the dynamic linker sees
/// them. Throws std::runtime_error when they cannot be read.
std::vector<std::string> ExportedNames(void* library);

/// The address `library` exports under `symbol`; nullptr when none.
void* FindSymbol(void* library, const char* symbol);

}  // namespace shared_library
