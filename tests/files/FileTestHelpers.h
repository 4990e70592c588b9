#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

/// Writes `bytes` to `path`, replacing what was there.
inline void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/// The whole file read with a stream, independently of the code under test.
inline std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The number the next open would get: the lowest one free. An operation
/// that leaves a descriptor open takes it, and it moves up.
inline int NextDescriptorNumber() {
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(probe);
    return probe;
}
