/*
 * Turns a Windows program and its arguments into launch options for the Wine loader, with the
 * variables that keep Wine headless and in its own prefix. Tests ask WhyNotRunnable first, since
 * Program itself checks neither the loader nor the exe.
 */
#include "Wine.h"

#include <filesystem>

#include "BuildPaths.h"

namespace wine {

std::string Loader() {
    return VORLANE_WINE64;
}

std::string WhyNotRunnable() {
    if (Loader().empty()) return "wine64 is not installed (make deps installs it)";
    // The first missing path ends the search, so the message names one path even when both are
    // absent.
    for (const std::string& file :
         {build_paths::WindowsPluginProgram(), build_paths::WindowsTestFolder()}) {
        if (!std::filesystem::exists(file)) {
            return file +
                   " is missing: build the Windows programs first (cmake --preset windows && "
                   "cmake --build --preset windows)";
        }
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> Environment() {
    return {{"WINEPREFIX", build_paths::WinePrefix()},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
}

std::vector<std::string> UnsetEnvironment() {
    return {"DISPLAY", "WAYLAND_DISPLAY"};
}

ChildProcess::Options Program(const std::string& exe, std::vector<std::string> arguments) {
    ChildProcess::Options options;
    options.program = Loader();
    options.arguments = {exe};
    // The exe stays first: the loader takes it as the program to run and passes the rest on to it.
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = Environment();
    options.unsetEnvironment = UnsetEnvironment();
    return options;
}

std::string WindowsPath(const std::string& path) {
    // Made absolute first, because Z: stands for the root directory: /tmp/a/../b.json becomes
    // Z:\tmp\b.json.
    std::string windows = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    for (char& character : windows) {
        if (character == '/') character = '\\';
    }
    return windows;
}

}  // namespace wine
