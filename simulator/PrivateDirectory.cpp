/*
 * Creates a directory when it is missing, then judges it by what lstat reports, so one that was
 * already there must pass the same tests as a new one and is refused rather than repaired.
 */
#include "PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ParentFolder.h"

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

/// Creates `directory` and any missing parents, each with mode 0700.
void CreateDirectories(const std::string& directory) {
    struct stat status {};
    // Ends the recursion at the nearest path that exists; parents that are already there keep
    // their mode.
    if (::lstat(directory.c_str(), &status) == 0) return;
    const std::string parent = files::ParentFolder(directory);
    if (parent != directory) CreateDirectories(parent);
    // Another process may have created it since the lstat, so EEXIST is no failure.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw EndpointRefused("cannot create " + directory + ": " + ErrorText(errno));
    }
}

}  // namespace

void PreparePrivateDirectory(const std::string& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            throw EndpointRefused("cannot inspect " + directory + ": " + ErrorText(errno));
        }
        CreateDirectories(directory);
        // The umask may have taken bits away, never added any; set exactly 0700.
        if (::chmod(directory.c_str(), 0700) != 0 || ::lstat(directory.c_str(), &status) != 0) {
            throw EndpointRefused("cannot prepare " + directory + ": " + ErrorText(errno));
        }
    }
    // lstat reports a symbolic link as a link, so one that points to a directory is refused here.
    if (!S_ISDIR(status.st_mode)) throw EndpointRefused(directory + " is not a directory");
    if (status.st_uid != ::geteuid()) {
        throw EndpointRefused(directory + " belongs to another user (uid " +
                              std::to_string(status.st_uid) + ")");
    }
    // Mode 0750 leaves 050 and is refused; 0700 leaves 0.
    if ((status.st_mode & 077) != 0) {
        throw EndpointRefused(directory +
                              " is accessible by group or others; it must have mode 0700");
    }
}
