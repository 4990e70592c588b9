#pragma once

#include <nlohmann/json.hpp>
#include <string>

/// The program a Linux host starts for a plugin folder, and how it runs it.
struct PluginProgram {
    enum class Runner {
        /// The manifest offers a Linux program: started as it is.
        Native,
        /// The manifest offers only a Windows program: started under Wine.
        Wine,
        /// A program in JavaScript, which Node.js runs on every platform.
        NodeJs,
    };

    Runner runner = Runner::Native;
    /// As the manifest names it, relative to the plugin folder (or absolute).
    std::string path;
    /// The manifest member that named it: "CodePathLin", "CodePath" or "CodePathWin".
    std::string member;
    /// Why this program and this way, in words for the log.
    std::string reason;
};

/// What a Linux host does with a plugin's manifest: it merges the optional
/// manifest.linux.json over manifest.json as a JSON merge patch (objects merge,
/// arrays and values replace; `linuxOverride` is null when the folder has none),
/// then chooses. If the merged "OS" lists "linux", it runs the program natively:
/// CodePathLin, else CodePath. Otherwise, if it lists "windows", it runs the
/// Windows program under Wine: CodePath, else CodePathWin. Pure: it looks at no
/// file. Throws ManifestError (without the folder, which the caller adds) when
/// the manifest leaves the host nothing to run.
PluginProgram ChooseLinuxProgram(const nlohmann::json& manifest,
                                 const nlohmann::json& linuxOverride);

/// "natively", "under Wine" or "with Node.js", for log lines.
std::string RunnerWords(PluginProgram::Runner runner);
