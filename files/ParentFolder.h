#pragma once

#include <string>

namespace files {

/// The folder part of `path`: "." when it names none, "/" for a file at the root.
std::string ParentFolder(const std::string& path);

}  // namespace files
