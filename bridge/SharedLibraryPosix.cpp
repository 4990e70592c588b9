#include <dlfcn.h>

#include <climits>
#include <cstdlib>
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
    if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

const char* const kBindingLibraryFile = "libVorlaneLibrary.so";

void* LoadBesideThisLibrary(const std::string& fileName) {
    const std::string path = FolderOfThisLibrary() + "/" + fileName;
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        throw std::runtime_error("cannot load " + path + ": " +
                                 (reason != nullptr ? reason : "unknown error"));
    }
    return library;
}

void* FindSymbol(void* library, const char* symbol) {
    return ::dlsym(library, symbol);
}

}  // namespace shared_library
