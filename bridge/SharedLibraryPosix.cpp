/*
 * Loads a library that lies beside the bridge and lists the functions it exports, using the
 * dynamic linker for loading and the ELF file on disk for the list. The loader builds a full path
 * from the bridge's own location and returns a dlopen handle, which the other two functions take.
 * Listing asks the linker which file the handle came from, then walks that file's section headers
 * to the dynamic symbols and their names. Failures to load or list are thrown with a reason, while
 * a failed symbol lookup gives nullptr.
 */
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "SharedLibrary.h"

namespace shared_library {
namespace {

/// Any object of this library: dladdr() on it names the library's file.
const char kLocationAnchor = 0;

std::string FolderOfThisLibrary() {
    Dl_info info{};
    if (::dladdr(&kLocationAnchor, &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("cannot tell where libVorlaneBridge.so was loaded from");
    }
    std::string path = info.dli_fname;
    char resolved[PATH_MAX];
    // Symbolic links are followed, so the folder is the one holding the real file; if that fails,
    // the linker's own spelling is kept.
    if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

/// An ELF file read piece by piece, each piece checked to lie inside it.
class ElfFile {
public:
    explicit ElfFile(const std::string& filePath)
        : path(filePath), file(filePath, std::ios::binary) {
        file.seekg(0, std::ios::end);
        // A file that cannot be opened counts as empty, so the first Read() of a record throws.
        size = file ? static_cast<std::uint64_t>(file.tellg()) : 0;
    }

    /// `count` records of type T at `offset`.
    template <typename T>
    std::vector<T> Read(std::uint64_t offset, std::uint64_t count) {
        // Dividing the remaining bytes avoids the overflow that count * sizeof(T) could have, and
        // testing the offset first keeps the subtraction from wrapping. With size 100, offset 40
        // and 24-byte records, 60 / 24 allows two records and refuses three.
        if (offset > size || count > (size - offset) / sizeof(T))
            throw Unreadable("it is cut short");
        std::vector<T> records(static_cast<std::size_t>(count));
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(records.data()),
                  static_cast<std::streamsize>(records.size() * sizeof(T)));
        if (!file) throw Unreadable("it cannot be read");
        return records;
    }

    std::runtime_error Unreadable(const std::string& reason) const {
        return std::runtime_error("cannot read the exported names of " + path + ": " + reason);
    }

private:
    std::string path;
    std::ifstream file;
    std::uint64_t size = 0;
};

/// The dynamic symbol table of the file: what the dynamic linker resolves
/// names against, read from the file because the loaded image does not say
/// how many symbols it holds.
std::vector<std::string> ExportedFunctionsOf(const std::string& path) {
    ElfFile file(path);
    const ElfW(Ehdr) header = file.Read<ElfW(Ehdr)>(0, 1).front();
    const unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != nativeClass || header.e_shentsize != sizeof(ElfW(Shdr))) {
        throw file.Unreadable("it is not a shared library of this platform");
    }
    const std::vector<ElfW(Shdr)> sections = file.Read<ElfW(Shdr)>(header.e_shoff, header.e_shnum);
    std::vector<std::string> names;
    for (const ElfW(Shdr)& table : sections) {
        if (table.sh_type != SHT_DYNSYM) continue;
        // sh_link is the index of the section holding this table's names, so it must be in range
        // before it is used.
        if (table.sh_link >= sections.size())
            throw file.Unreadable("its symbol table is malformed");
        const ElfW(Shdr)& strings = sections[table.sh_link];
        const std::vector<ElfW(Sym)> symbols =
            file.Read<ElfW(Sym)>(table.sh_offset, table.sh_size / sizeof(ElfW(Sym)));
        std::vector<char> text = file.Read<char>(strings.sh_offset, strings.sh_size);
        // The added NUL ends the last name even if the table does not, so reading a name cannot
        // run past the buffer.
        text.push_back('\0');
        for (const ElfW(Sym)& symbol : symbols) {
            // The fields are packed the same way in 32-bit and 64-bit files.
            const bool exported = symbol.st_shndx != SHN_UNDEF &&
                                  ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
                                  ELF64_ST_BIND(symbol.st_info) != STB_LOCAL &&
                                  ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT;
            if (exported && symbol.st_name < text.size()) names.emplace_back(&text[symbol.st_name]);
        }
    }
    return names;
}

}  // namespace

const char* const kBindingLibraryFile = "libVorlaneLibrary.so";

void* LoadBesideThisLibrary(const std::string& fileName) {
    const std::string path = FolderOfThisLibrary() + "/" + fileName;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols out of later libraries' lookups.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        throw std::runtime_error("cannot load " + path + ": " +
                                 (reason != nullptr ? reason : "unknown error"));
    }
    return library;
}

std::vector<std::string> ExportedNames(void* library) {
    link_map* loaded = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &loaded) != 0 || loaded == nullptr ||
        loaded->l_name == nullptr) {
        throw std::runtime_error("cannot tell where the binding library was loaded from");
    }
    return ExportedFunctionsOf(loaded->l_name);
}

void* FindSymbol(void* library, const char* symbol) {
    return ::dlsym(library, symbol);
}

}  // namespace shared_library
