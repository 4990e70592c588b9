// What the two shared libraries in the plugin folder export, read from the
// built files with nm, the way the dynamic linker sees them.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "BridgeMembers.h"
#include "BuildPaths.h"

namespace {

/// The demangled names of the defined dynamic symbols of `library`.
std::set<std::string> ExportedNames(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only -C '" + library + "' 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof(line), output) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "<address> <type> <name>"
        const std::size_t first = text.find(' ');
        const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        names.insert(second == std::string::npos ? text : text.substr(second + 1));
    }
    ::pclose(output);
    return names;
}

}  // namespace

TEST(ExportedSurface, TheBridgeExportsExactlyTheMembersOfVorlaneBridge) {
    EXPECT_EQ(ExportedNames(build_paths::PluginFolder() + "/libVorlaneBridge.so"), BridgeMembers());
}

TEST(ExportedSurface, TheBindingLibraryExportsOnlyVorlaneBinding) {
    const std::set<std::string> names =
        ExportedNames(build_paths::PluginFolder() + "/libVorlaneLibrary.so");
    EXPECT_TRUE(names.count("VorlaneBinding::VorlaneBinding()"));
    EXPECT_TRUE(names.count("VorlaneBinding::Dispose()"));
    EXPECT_TRUE(names.count("VorlaneBinding::IsShotIDLive(int)"));
    for (const std::string& name : names) EXPECT_EQ(name.rfind("VorlaneBinding::", 0), 0u) << name;
}
