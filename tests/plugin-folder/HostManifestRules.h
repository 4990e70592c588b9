#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// The host's manifest validator, played offline from a copy of its rules
/// (host-manifest-rules.json beside this file): the members each part of a
/// manifest must and may have, their types, and every path naming a file in
/// the plugin folder. A member the rules do not list is refused, as the host
/// refuses it ("must not contain property: X").
///
/// Returns one line per fault, "<where>: <what>" (where: "Actions[2].States[0]"),
/// and nothing for a manifest the host would accept.
std::vector<std::string> CheckManifestAgainstHostRules(const nlohmann::json& rules,
                                                       const nlohmann::json& manifest,
                                                       const std::filesystem::path& folder);

/// The host's layout validator played the same way, on one layout file's JSON: the members
/// of the layout and of each kind of item, every item inside the 200 x 100 canvas, unique
/// keys, and no two items of the same zOrder overlapping. A manifest's check runs it on
/// every layout file the manifest names, each fault starting with the file's path.
std::vector<std::string> CheckLayoutAgainstHostRules(const nlohmann::json& rules,
                                                     const nlohmann::json& layout);

/// The rules file of the source tree.
nlohmann::json LoadHostManifestRules();
