/*
 * Checks the folder part ParentFolder returns for a path: "." when there is no slash, and "/"
 * rather than nothing for entries of the root.
 */
#include <gtest/gtest.h>

#include <string>

#include "ParentFolder.h"

namespace {

TEST(ParentFolderTest, FolderPartOfPaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/user/.config/profile.json", "/home/user/.config"},
        {"folder/file", "folder"},
        {"file", "."},
        {"", "."},
        {"/file", "/"},
        {"/", "/"},
        {"folder/", "folder"},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(files::ParentFolder(path), folder) << path;
}

}  // namespace
