/*
 * Recognises a file by its first bytes and reads its ELF or PE headers into an ExecutableFile,
 * without loading or running it. InspectExecutable picks the format and passes the result to
 * InspectElf or InspectPe, which fill it step by step and set `problem` when they stop early.
 * Fields set before that point keep their values, so look at `problem` first. Both read through
 * Bytes, so a truncated file yields zeros and empty strings instead of reads past the end.
 */
#include "ExecutableFile.h"

#include <cstdint>

namespace {

/// Little-endian reads that fail softly: out of range gives nothing.
class Bytes {
public:
    explicit Bytes(const std::string& data) : data(data) {}

    bool Has(std::uint64_t offset, std::uint64_t size) const {
        // Subtracting instead of adding offset and size avoids wrap-around for huge values from a
        // file. With 100 bytes of data, offset 90 allows sizes up to 10 and offset 100 only size
        // 0.
        return offset <= data.size() && size <= data.size() - offset;
    }
    std::uint64_t Read(std::uint64_t offset, int size) const {
        if (!Has(offset, static_cast<std::uint64_t>(size))) return 0;
        std::uint64_t value = 0;
        // Starts at the last byte so that the first ends up lowest: the bytes 64 86 (hex) give
        // 0x8664. The size may be at most 8.
        for (int index = size - 1; index >= 0; --index) {
            value = (value << 8) |
                    static_cast<unsigned char>(data[offset + static_cast<std::uint64_t>(index)]);
        }
        return value;
    }
    std::string CString(std::uint64_t offset) const {
        if (!Has(offset, 1)) return {};
        const std::size_t end = data.find('\0', offset);
        // Without a terminating zero the string runs to the end of the data.
        return data.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
    }

private:
    // A reference, not a copy: the string must outlive this object.
    const std::string& data;
};

void InspectElf(const Bytes& file, ExecutableFile& result) {
    result.format = ExecutableFile::Format::Elf;
    // Byte 4 gives the class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The
    // offsets below hold only for that layout, so this check comes first.
    if (file.Read(4, 1) != 2 || file.Read(5, 1) != 1) {
        result.problem = "not a 64-bit little-endian ELF file";
        return;
    }
    // kShared and kInterpreter are both 3 but belong to different fields: the file type and the
    // type of a program header.
    constexpr std::uint64_t kExecutable = 2, kShared = 3, kInterpreter = 3, kX86_64 = 62;
    const std::uint64_t type = file.Read(16, 2);
    result.x86_64 = file.Read(18, 2) == kX86_64;
    bool interpreter = false;
    const std::uint64_t headers = file.Read(32, 8);
    const std::uint64_t headerSize = file.Read(54, 2);
    for (std::uint64_t index = 0; index < file.Read(56, 2); ++index) {
        interpreter = interpreter || file.Read(headers + index * headerSize, 4) == kInterpreter;
    }
    // A position-independent program has the same file type as a shared library; only the
    // interpreter entry tells them apart.
    result.program = type == kExecutable || (type == kShared && interpreter);
}

void InspectPe(const Bytes& file, ExecutableFile& result) {
    // The MZ header stores the file offset of the PE header at 0x3C.
    const std::uint64_t header = file.Read(0x3C, 4);
    if (file.Read(header, 4) != 0x00004550) {  // "PE\0\0"
        result.problem = "an MZ file without a PE header";
        return;
    }
    result.format = ExecutableFile::Format::Pe;
    constexpr std::uint64_t kAmd64 = 0x8664, kExecutableImage = 0x0002, kDll = 0x2000,
                            kPe32Plus = 0x20B;
    const std::uint64_t coff = header + 4;
    result.x86_64 = file.Read(coff, 2) == kAmd64;
    const std::uint64_t sectionCount = file.Read(coff + 2, 2);
    const std::uint64_t optionalSize = file.Read(coff + 16, 2);
    const std::uint64_t characteristics = file.Read(coff + 18, 2);
    result.program = (characteristics & kExecutableImage) != 0 && (characteristics & kDll) == 0;
    const std::uint64_t optional = coff + 20;
    // The offsets 68 and 112 used below are taken from the PE32+ layout; in a 32-bit PE32 image
    // the directories start elsewhere.
    if (file.Read(optional, 2) != kPe32Plus) {
        result.problem = "not a PE32+ image";
        return;
    }
    result.subsystem = static_cast<unsigned>(file.Read(optional + 68, 2));

    // The import directory is given as a virtual address: find the section
    // that holds it to know where it is in the file.
    const std::uint64_t sections = optional + optionalSize;
    // Maps an address in the loaded image to a file offset through the 40-byte section headers. If
    // a section starts at address 0x2000 and its data at file offset 0x600, address 0x2010 maps to
    // 0x610. An address in no section gives 0.
    const auto fileOffset = [&](std::uint64_t address) -> std::uint64_t {
        for (std::uint64_t index = 0; index < sectionCount; ++index) {
            const std::uint64_t section = sections + index * 40;
            const std::uint64_t start = file.Read(section + 12, 4);
            const std::uint64_t size = file.Read(section + 8, 4);
            if (address >= start && address < start + size) {
                return address - start + file.Read(section + 20, 4);
            }
        }
        return 0;
    };
    const std::uint64_t exports = file.Read(optional + 112, 4);
    if (exports != 0) {
        const std::uint64_t directory = fileOffset(exports);
        // Two steps lead to a name: the directory points to a table of 4-byte addresses, and each
        // of those points to a string. Functions exported by ordinal alone have no entry there.
        const std::uint64_t names = fileOffset(file.Read(directory + 32, 4));
        for (std::uint64_t index = 0; index < file.Read(directory + 24, 4); ++index) {
            result.exportedNames.push_back(
                file.CString(fileOffset(file.Read(names + index * 4, 4))));
        }
    }
    // Directory entries are 8 bytes each, an address and a size; imports come second, right after
    // exports.
    const std::uint64_t imports = file.Read(optional + 112 + 8, 4);
    if (imports == 0) return;
    // The list of 20-byte descriptors carries no count: it ends at an entry whose name address is
    // 0, or where the data ends.
    for (std::uint64_t descriptor = fileOffset(imports); file.Has(descriptor, 20);
         descriptor += 20) {
        const std::uint64_t name = file.Read(descriptor + 12, 4);
        if (name == 0) break;
        result.importedLibraries.push_back(file.CString(fileOffset(name)));
    }
}

}  // namespace

ExecutableFile InspectExecutable(const std::string& bytes) {
    ExecutableFile result;
    const Bytes file(bytes);
    // `compare` accepts data shorter than four bytes, even empty, and reports it as different. The
    // literal is split because E is a hex digit and would otherwise become part of the \x7F
    // escape.
    if (bytes.compare(0, 4,
                      "\x7F"
                      "ELF") == 0) {
        InspectElf(file, result);
    } else if (bytes.compare(0, 2, "MZ") == 0) {
        InspectPe(file, result);
    } else {
        result.problem = "neither an ELF nor a PE file";
    }
    return result;
}
