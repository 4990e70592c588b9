#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace files {

/// How WriteReplacing makes its temporary file and how hard it makes the
/// result last.
struct ReplaceOptions {
    /// The temporary file, beside the file so that the rename stays on one
    /// file system. Empty: a fresh name "<path>.tmp-" and 16 random hex
    /// digits, which nobody else on the machine can know beforehand.
    ///
    /// Either way the temporary is made new (O_CREAT | O_EXCL | O_NOFOLLOW):
    /// a file or a link already at its name is never written through, so a
    /// name planted in a folder others can write cannot turn the write into
    /// one of their file or of a file the link points at. A named temporary
    /// that is already there fails at Create (EEXIST); a random name that is
    /// taken is drawn again.
    std::string temporaryPath;
    /// Permission bits the temporary is made with; the umask applies.
    mode_t mode = 0600;
    /// Set `mode` exactly once the temporary is made, whatever the umask took.
    bool ignoreUmask = false;
    /// Flush the content to disk before the rename, so that a crash leaves
    /// the old content or the new and never a file short of either.
    bool flushFile = false;
    /// Flush the folder after the rename, which only then survives a crash.
    /// The file is replaced already, so a folder that cannot be flushed is
    /// not a failure.
    bool flushFolder = false;
};

/// How WriteReplacing went.
struct ReplaceResult {
    /// The step that failed, in the order they are taken.
    enum class Step { None, Create, Write, SetMode, Flush, Close, Rename };
    Step failed = Step::None;
    /// The errno of the step that failed; 0 otherwise.
    int error = 0;
    /// The temporary file used, for messages. It is removed again whenever a
    /// step after Create fails.
    std::string temporaryPath;

    bool Succeeded() const { return failed == Step::None; }
};

/// Replaces the file at `path` with `bytes` as a whole: writes a temporary
/// file in the same folder (close-on-exec, never inherited), closes it and
/// renames it over `path`, so that readers see the old content or the new
/// and never part of one. The old file stays as it was when any step fails.
/// Linux only.
ReplaceResult WriteReplacing(const std::string& path, std::string_view bytes,
                             const ReplaceOptions& options = {});

}  // namespace files
