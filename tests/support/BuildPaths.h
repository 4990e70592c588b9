#pragma once

#include <string>

/// Where the build put the artefacts the tests run for real.
namespace build_paths {
inline std::string PluginFolder() {
    return VORLANE_PLUGIN_DIR;
}
inline std::string ToolsFolder() {
    return VORLANE_TOOLS_DIR;
}
inline std::string SourceFolder() {
    return VORLANE_SOURCE_DIR;
}
inline std::string BinaryFolder() {
    return VORLANE_BINARY_DIR;
}
inline std::string PluginProgram() {
    return PluginFolder() + "/vorlane-keys";
}
inline std::string SimulatorProgram() {
    return ToolsFolder() + "/vorlane-sim";
}
inline std::string DeckProgram() {
    return ToolsFolder() + "/vorlane-deck";
}
/// The plugin folder that holds the Windows programs beside the Linux ones:
/// the release build's, where the windows preset puts them.
inline std::string WindowsPluginFolder() {
    return VORLANE_WINDOWS_PLUGIN_DIR;
}
inline std::string WindowsPluginProgram() {
    return WindowsPluginFolder() + "/vorlane-keys.exe";
}
/// The Windows test programs, each in a folder of its own below this one.
inline std::string WindowsTestFolder() {
    return VORLANE_WINDOWS_BINARY_DIR "/wine-tests";
}
/// This build's own Wine prefix.
inline std::string WinePrefix() {
    return BinaryFolder() + "/wine-prefix";
}
}  // namespace build_paths
