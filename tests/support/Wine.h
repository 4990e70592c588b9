#pragma once

#include <string>
#include <vector>

#include "ChildProcess.h"

/// Runs the Windows build's programs under Debian's wine64: headless, quiet,
/// in the build's own Wine prefix (build/wine-prefix), so nothing of the
/// user's own Wine setup is used or touched.
///
///     ChildProcess::Options options = wine::Program(build_paths::WindowsPluginProgram(), {"-port",
///     "1"}); ChildProcess program(options);
///
/// The Windows files come from the release build's plugin folder, where the
/// windows preset puts them (cmake --build --preset windows).
namespace wine {

/// The wine64 loader; empty when Wine is not installed.
std::string Loader();

/// Why the Windows programs cannot run here (Wine or the Windows build is
/// missing, with what to run); empty when they can.
std::string WhyNotRunnable();

/// Variables every Wine process gets: the prefix, no debug output, no Mono
/// or Gecko installer and no desktop menu entries.
std::vector<std::pair<std::string, std::string>> Environment();
/// Variables every Wine process must not have: no display to open windows on.
std::vector<std::string> UnsetEnvironment();

/// Options that start the Windows program `exe` (a Linux path) with
/// `arguments` under Wine.
ChildProcess::Options Program(const std::string& exe, std::vector<std::string> arguments);

/// The Windows form of a Linux path: Wine's drive Z: is the root directory.
std::string WindowsPath(const std::string& path);

}  // namespace wine
