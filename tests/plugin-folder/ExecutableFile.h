#pragma once

#include <string>
#include <vector>

/// What the headers of a program or library file say, read the way a loader
/// reads them: ELF on Linux, PE (the Windows format) on Windows.
struct ExecutableFile {
    enum class Format { Unknown, Elf, Pe };

    Format format = Format::Unknown;
    /// Built for x86-64 (EM_X86_64, IMAGE_FILE_MACHINE_AMD64).
    bool x86_64 = false;
    /// A program one can start, not a library: an ELF executable or one with
    /// a program interpreter; a PE image without the DLL flag.
    bool program = false;
    /// PE only: the subsystem (2 Windows GUI, 3 console).
    unsigned subsystem = 0;
    /// PE only: the DLLs its import directory names, as written there.
    std::vector<std::string> importedLibraries;
    /// PE only: the names its export directory gives (mangled, as exported).
    std::vector<std::string> exportedNames;
    /// Why the file could not be read as either format; empty when it could.
    std::string problem;
};

ExecutableFile InspectExecutable(const std::string& bytes);
