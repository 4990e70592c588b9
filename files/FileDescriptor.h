#pragma once

namespace files {

/// An open descriptor (of a file, a pipe or a socket) and the duty to close
/// it. Exactly one owner closes it: moving hands the duty on, Release() gives
/// it up, and the destructor closes whatever is still owned. The destructor
/// cannot say that a close failed; a caller to whom that matters (a file just
/// written) calls Close() and looks at its result.
///
/// On Windows it holds a C runtime descriptor (_open), never a socket.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    /// Takes over `descriptor`; a negative value (a failed open) owns nothing.
    explicit FileDescriptor(int descriptor) noexcept;
    ~FileDescriptor();

    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    /// The descriptor, or -1 when none is owned.
    int Get() const noexcept { return descriptor; }
    bool IsOpen() const noexcept { return descriptor >= 0; }

    /// Gives the descriptor to the caller, who must close it; this owns nothing after.
    int Release() noexcept;

    /// Closes now. 0, or the errno of a close that failed (a write error the
    /// system delayed shows up here); the descriptor is gone either way, so
    /// a failed close is never tried again.
    int Close() noexcept;

private:
    /// The descriptor owned, or -1.
    int descriptor = -1;
};

}  // namespace files
