/*
 * Chooses which program of a manifest a Linux host starts and how it runs it. ChooseLinuxProgram
 * merges the override, collects the platforms, takes the first code path that names a program and
 * finally lets a JavaScript extension replace the runner. The reason is worded along with each
 * decision and says whether an override took part.
 */
#include "PluginProgram.h"

#include <set>

#include "JsonMembers.h"
#include "PluginManifest.h"

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::set<std::string> Platforms(const nlohmann::json& manifest) {
    std::set<std::string> platforms;
    auto os = manifest.find("OS");
    if (os == manifest.end() || !os->is_array()) return platforms;
    // Platform names are kept as written and later compared exactly, so "Linux" does not count as
    // "linux".
    for (const auto& entry : *os) {
        const std::string platform = ReadStringMember(entry, "Platform", "");
        if (!platform.empty()) platforms.insert(platform);
    }
    return platforms;
}

/// The first of `members` that names a program, as {member, path}; empty when none does.
std::pair<std::string, std::string> FirstProgram(const nlohmann::json& manifest,
                                                 std::initializer_list<const char*> members) {
    // The order of the members is their precedence. An empty path counts as missing and passes the
    // choice to the next one.
    for (const char* member : members) {
        std::string path = ReadStringMember(manifest, member, "");
        if (!path.empty()) return {member, path};
    }
    return {};
}

}  // namespace

PluginProgram ChooseLinuxProgram(const nlohmann::json& manifest,
                                 const nlohmann::json& linuxOverride) {
    nlohmann::json merged = manifest;
    const bool overridden = !linuxOverride.is_null();
    // The patch replaces arrays whole, so an OS list in the override must name every platform that
    // is to count. A null member in it removes that member from the result.
    if (overridden) merged.merge_patch(linuxOverride);
    const std::string source =
        overridden ? "manifest.json with manifest.linux.json merged over it" : "manifest.json";
    const std::set<std::string> platforms = Platforms(merged);

    PluginProgram program;
    // Tested first, so a manifest listing both platforms runs natively. If it then names no
    // program for Linux, that is an error and not a fall back to Wine.
    if (platforms.count("linux") != 0) {
        std::tie(program.member, program.path) = FirstProgram(merged, {"CodePathLin", "CodePath"});
        if (program.path.empty()) {
            throw ManifestError("the OS of " + source +
                                " lists \"linux\" but neither CodePathLin nor CodePath names "
                                "a program");
        }
        program.runner = PluginProgram::Runner::Native;
        program.reason = "the OS of " + source + " lists \"linux\", so the host runs " +
                         program.member + " natively";
    } else if (platforms.count("windows") != 0) {
        std::tie(program.member, program.path) = FirstProgram(merged, {"CodePath", "CodePathWin"});
        if (program.path.empty()) {
            throw ManifestError("the OS of " + source +
                                " lists \"windows\" but neither CodePath nor CodePathWin names "
                                "a program");
        }
        program.runner = PluginProgram::Runner::Wine;
        program.reason = "the OS of " + source +
                         " lists \"windows\" but not \"linux\", so the host runs " +
                         program.member + " under Wine";
    } else {
        throw ManifestError("the OS of " + source +
                            " lists neither \"linux\" nor \"windows\": a Linux host has no "
                            "program to run");
    }
    // Hosts run a plugin written in JavaScript with Node.js on every platform.
    for (const char* extension : {".js", ".mjs", ".cjs"}) {
        // At most one extension fits: "plugin.mjs" ends in ".mjs" but not in ".js", so the reason
        // is extended once. The path chosen above stays; only the runner changes. Case counts, so
        // "plugin.JS" keeps its runner.
        if (EndsWith(program.path, extension)) {
            program.runner = PluginProgram::Runner::NodeJs;
            program.reason += "; it is in JavaScript, so Node.js runs it instead";
        }
    }
    return program;
}

std::string RunnerWords(PluginProgram::Runner runner) {
    switch (runner) {
        case PluginProgram::Runner::Native:
            return "natively";
        case PluginProgram::Runner::Wine:
            return "under Wine";
        case PluginProgram::Runner::NodeJs:
            return "with Node.js";
    }
    // Reached only with a value outside the enumerators, as each of them returns above.
    return "";
}
