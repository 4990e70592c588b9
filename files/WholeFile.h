#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "FileDescriptor.h"

namespace files {

/// How a file is opened for reading: always read-only and not inherited by
/// programs started later (close-on-exec).
struct OpenOptions {
    /// A symbolic link at the path is refused (ELOOP) instead of followed.
    /// Ignored on Windows.
    bool noFollow = false;
    /// Opening returns at once where it could wait (a FIFO without a writer).
    /// Reading a regular file is the same either way. Ignored on Windows.
    bool nonBlocking = false;
    /// Anything but a regular file (a folder, a FIFO, a device) is refused
    /// once opened, by what the descriptor is, not by what the path was a
    /// moment before.
    bool regularOnly = false;
};

/// Which step of reading a file failed.
enum class ReadFailure {
    None,
    /// The file could not be opened: missing, refused, or no descriptor left.
    Open,
    /// It opened but is not a regular file (OpenOptions::regularOnly).
    NotRegular,
    /// A read failed.
    Read,
};

/// A descriptor opened for reading, or why there is none.
struct OpenedFile {
    FileDescriptor descriptor;
    /// None, Open or NotRegular.
    ReadFailure failure = ReadFailure::None;
    /// The errno of the open that failed; 0 otherwise.
    int error = 0;
};

/// What reading gave.
struct FileRead {
    ReadFailure failure = ReadFailure::None;
    /// The errno of the open or read that failed; 0 otherwise.
    int error = 0;
    /// The bytes read; empty when anything failed.
    std::string bytes;

    bool Succeeded() const { return failure == ReadFailure::None; }
};

/// No limit on what a read holds.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

/// Opens `path` for reading as `options` say, for a caller that looks at the
/// file (fstat) before it reads with ReadAll.
OpenedFile OpenForReading(const std::string& path, const OpenOptions& options = {});

/// Reads from the descriptor's position to the end of the file, or until
/// `maximumBytes` are held: the rest is left unread. A caller that refuses
/// files above a size asks for one byte more and looks at what it got.
/// Interrupted reads are retried. Throws only std::bad_alloc.
FileRead ReadAll(const FileDescriptor& file, std::size_t maximumBytes = kNoLimit);

/// OpenForReading and ReadAll: the whole file at `path`, or up to
/// `maximumBytes` of it, closed again before this returns.
FileRead ReadWholeFile(const std::string& path, const OpenOptions& options = {},
                       std::size_t maximumBytes = kNoLimit);

}  // namespace files
