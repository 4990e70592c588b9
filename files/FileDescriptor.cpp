#include "FileDescriptor.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <utility>

namespace {

int CloseDescriptor(int descriptor) noexcept {
#ifdef _WIN32
    return ::_close(descriptor);
#else
    // Linux releases the descriptor even when close is interrupted: trying
    // again could close one that another thread has opened meanwhile.
    return ::close(descriptor);
#endif
}

}  // namespace

namespace files {

FileDescriptor::FileDescriptor(int owned) noexcept : descriptor(owned < 0 ? -1 : owned) {}

FileDescriptor::~FileDescriptor() {
    // Owners often go while their caller is still to read errno of what failed.
    const int saved = errno;
    Close();
    errno = saved;
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : descriptor(other.Release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() noexcept {
    return std::exchange(descriptor, -1);
}

int FileDescriptor::Close() noexcept {
    const int owned = Release();
    if (owned < 0) return 0;
    return CloseDescriptor(owned) == 0 ? 0 : errno;
}

}  // namespace files
