#pragma once

#include <string>

/// Where the build put the artefacts the tests run for real.
namespace build_paths {
inline std::string PluginFolder() { return VORLANE_PLUGIN_DIR; }
inline std::string ToolsFolder() { return VORLANE_TOOLS_DIR; }
inline std::string SourceFolder() { return VORLANE_SOURCE_DIR; }
inline std::string BinaryFolder() { return VORLANE_BINARY_DIR; }
inline std::string PluginProgram() { return PluginFolder() + "/vorlane-keys"; }
inline std::string SimulatorProgram() { return ToolsFolder() + "/vorlane-sim"; }
inline std::string DeckProgram() { return ToolsFolder() + "/vorlane-deck"; }
}  // namespace build_paths
