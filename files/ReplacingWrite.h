#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace files {

/// How WriteReplacing makes its temporary file and how hard it makes the
/// result last.
struct ReplaceOptions {
    /// The temporary file, beside the file so that the rename stays on one
    /// file system. Empty: a fresh name "<path>.XXXXXX" that nothing else has
    /// (mkostemp), whose file starts with mode 0600.
    std::string temporaryPath;
    /// Never write through a file or link already at temporaryPath: making
    /// the temporary fails instead (O_EXCL, O_NOFOLLOW). Without it such a
    /// file is emptied and written.
    bool exclusive = false;
    /// Permission bits a named temporary is made with; the umask applies.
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
