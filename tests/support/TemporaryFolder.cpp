/*
 * Creates a uniquely named directory under the system's temporary path and deletes it recursively
 * on destruction.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

TemporaryFolder::TemporaryFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vorlane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // With an error_code, remove_all reports failure without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
