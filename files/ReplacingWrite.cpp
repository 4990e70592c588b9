#include "ReplacingWrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileDescriptor.h"
#include "ParentFolder.h"

namespace {

using Step = files::ReplaceResult::Step;

/// The file at `path`, made new: never a file or a link that was there.
files::FileDescriptor CreateNew(const std::string& path, mode_t mode) {
    return files::FileDescriptor(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

/// 16 hex digits from the system's random source; empty when it gives none.
std::string RandomSuffix() {
    unsigned char bytes[8];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t count = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return text;
}

/// Makes the temporary file; its path goes into `result`.
files::FileDescriptor CreateTemporary(const std::string& path, const files::ReplaceOptions& options,
                                      files::ReplaceResult& result) {
    if (!options.temporaryPath.empty()) {
        result.temporaryPath = options.temporaryPath;
        return CreateNew(result.temporaryPath, options.mode);
    }
    // A name someone planted first is passed over, never used; a few draws
    // are plenty when each has 64 random bits.
    constexpr int kDraws = 16;
    for (int draw = 0; draw < kDraws; ++draw) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty()) return files::FileDescriptor();
        result.temporaryPath = path + ".tmp-" + suffix;
        files::FileDescriptor made = CreateNew(result.temporaryPath, options.mode);
        if (made.IsOpen() || errno != EEXIST) return made;
    }
    return files::FileDescriptor();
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
