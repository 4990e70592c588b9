/*
 * Writes new content to a temporary file and renames it over the target as the last step that can
 * fail. Each step reports its errno through one result, and a failure after creation removes the
 * temporary. The order matters: mode, flush and close all come before the rename, so nothing
 * unfinished appears under the real name.
 */
#include "ReplacingWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "FileDescriptor.h"
#include "ParentFolder.h"

namespace {

using Step = files::ReplaceResult::Step;

/// Makes the temporary file; its path goes into `result`.
files::FileDescriptor CreateTemporary(const std::string& path, const files::ReplaceOptions& options,
                                      files::ReplaceResult& result) {
    if (!options.temporaryPath.empty()) {
        result.temporaryPath = options.temporaryPath;
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
        flags |= options.exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC;
        return files::FileDescriptor(::open(result.temporaryPath.c_str(), flags, options.mode));
    }
    const std::string suffix = ".XXXXXX";
    // mkostemp overwrites the six X's in place, so it needs a writable, null-terminated buffer,
    // and the real name can be read only after the call.
    std::vector<char> pattern(path.begin(), path.end());
    pattern.insert(pattern.end(), suffix.begin(), suffix.end());
    pattern.push_back('\0');
    files::FileDescriptor made(::mkostemp(pattern.data(), O_CLOEXEC));
    result.temporaryPath = pattern.data();
    return made;
}

/// 0, or the errno of the write that failed.
int WriteAll(const files::FileDescriptor& file, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.Get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // A write that takes nothing would be tried for ever.
        if (count <= 0) return count < 0 ? errno : EIO;
        // A write may take only part: if 6 of 10 bytes go out, the next round starts at offset 6
        // and asks for 4.
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

void FlushFolder(const std::string& path) {
    const files::FileDescriptor folder(
        ::open(files::ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsOpen()) ::fsync(folder.Get());
}

}  // namespace

namespace files {

ReplaceResult WriteReplacing(const std::string& path, std::string_view bytes,
                             const ReplaceOptions& options) {
    ReplaceResult result;
    FileDescriptor temporary = CreateTemporary(path, options, result);
    // This does not go through fail: with exclusive set, the file at temporaryPath may be someone
    // else's and must not be unlinked.
    if (!temporary.IsOpen()) {
        result.failed = Step::Create;
        result.error = errno;
        return result;
    }
    // The error is passed in by value because Close and unlink can change errno. Closing again
    // after the Close or Rename step does nothing, as the descriptor is already given up.
    const auto fail = [&result, &temporary](Step step, int error) {
        result.failed = step;
        result.error = error;
        temporary.Close();
        ::unlink(result.temporaryPath.c_str());
        return result;
    };
    if (const int error = WriteAll(temporary, bytes); error != 0) {
        return fail(Step::Write, error);
    }
    if (options.ignoreUmask && ::fchmod(temporary.Get(), options.mode) != 0) {
        return fail(Step::SetMode, errno);
    }
    if (options.flushFile && ::fsync(temporary.Get()) != 0) return fail(Step::Flush, errno);
    // A delayed write error can surface only here, so the result must be checked while the old
    // file is still in place.
    if (const int error = temporary.Close(); error != 0) return fail(Step::Close, error);
    if (::rename(result.temporaryPath.c_str(), path.c_str()) != 0) {
        return fail(Step::Rename, errno);
    }
    if (options.flushFolder) FlushFolder(path);
    return result;
}

}  // namespace files
