/*
 * Reads files into memory through plain descriptors, on Windows and POSIX alike. ReadWholeFile
 * opens with OpenForReading, then passes the descriptor to ReadAll; the small helpers above them
 * hide the platform differences. Failures come back as a kind plus an errno, copied before any
 * cleanup can change it.
 */
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

int OpenDescriptor(const std::string& path, const files::OpenOptions& options) {
#ifdef _WIN32
    // Windows has neither links to refuse at open nor FIFOs to wait on; the
    // C runtime's text mode would rewrite line ends.
    static_cast<void>(options);
    return ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    int flags = O_RDONLY | O_CLOEXEC;
    // This refuses a link only as the last part of the path; links among the folders before it are
    // still followed.
    if (options.noFollow) flags |= O_NOFOLLOW;
    // Without this flag, opening a FIFO that has no writer would block until one appears.
    if (options.nonBlocking) flags |= O_NONBLOCK;
    return ::open(path.c_str(), flags);
#endif
}

/// Whether the descriptor is a regular file; nothing, with errno set, when that cannot be told.
std::optional<bool> IsRegularFile(int descriptor) {
#ifdef _WIN32
    struct _stat64 status {};
    if (::_fstat64(descriptor, &status) != 0) return std::nullopt;
    return (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    return S_ISREG(status.st_mode);
#endif
}

/// One read of at most `size` bytes: the count, 0 at the end, -1 with errno.
long long ReadSome(int descriptor, char* buffer, std::size_t size) {
#ifdef _WIN32
    // The narrowing cast loses nothing, since ReadAll asks for at most 65536 bytes at a time.
    return ::_read(descriptor, buffer, static_cast<unsigned int>(size));
#else
    return ::read(descriptor, buffer, size);
#endif
}

}  // namespace

namespace files {

OpenedFile OpenForReading(const std::string& path, const OpenOptions& options) {
    OpenedFile opened;
    opened.descriptor = FileDescriptor(OpenDescriptor(path, options));
    if (!opened.descriptor.IsOpen()) {
        opened.failure = ReadFailure::Open;
        // errno still belongs to the failed open: the assignment above had no descriptor to close,
        // and the temporary's destructor restores errno.
        opened.error = errno;
        return opened;
    }
    if (options.regularOnly) {
        // Asking the open descriptor rather than the path means that the file checked is the one
        // read, even if the path is replaced meanwhile.
        const std::optional<bool> regular = IsRegularFile(opened.descriptor.Get());
        if (!regular) {
            opened.failure = ReadFailure::Open;
            opened.error = errno;
            opened.descriptor.Close();
        } else if (!*regular) {
            opened.failure = ReadFailure::NotRegular;
            opened.descriptor.Close();
        }
    }
    return opened;
}

FileRead ReadAll(const FileDescriptor& file, std::size_t maximumBytes) {
    FileRead read;
    char buffer[65536];
    while (read.bytes.size() < maximumBytes) {
        // With a maximum of 100000, the first read asks for 65536 bytes and, if that is filled,
        // the next for 34464. A longer file is cut at the maximum with no failure set, so a caller
        // who must notice this needs to allow one byte more than it accepts.
        const std::size_t wanted = std::min(sizeof buffer, maximumBytes - read.bytes.size());
        const long long count = ReadSome(file.Get(), buffer, wanted);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            read.failure = ReadFailure::Read;
            read.error = errno;
            // Content read before the error is discarded, so a failed read never passes for a
            // short file.
            read.bytes.clear();
            return read;
        }
        if (count == 0) break;
        read.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return read;
}

FileRead ReadWholeFile(const std::string& path, const OpenOptions& options,
                       std::size_t maximumBytes) {
    OpenedFile opened = OpenForReading(path, options);
    if (opened.failure != ReadFailure::None) {
        FileRead read;
        read.failure = opened.failure;
        read.error = opened.error;
        return read;
    }
    return ReadAll(opened.descriptor, maximumBytes);
}

}  // namespace files
