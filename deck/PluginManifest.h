#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginProgram.h"

/// One action a plugin offers, as its manifest describes it.
struct ManifestAction {
    std::string uuid;
    std::string name;
    std::string tooltip;
    /// Image paths are relative to the plugin folder and carry no extension.
    std::string icon;
    std::string stateImage;
    /// Where the key's title sits: "top", "middle" or "bottom".
    std::string titleAlignment = "middle";
    /// Relative page path, empty when the action has no settings page.
    std::string propertyInspectorPath;
};

/// What the deck needs from a plugin folder's manifest.json.
struct PluginManifest {
    std::string folder;
    /// The plugin's identifier: the folder's name without its ".sdPlugin" ending.
    std::string uuid;
    std::string name;
    std::string version;
    std::string author;
    std::string icon;
    /// The program this host starts, chosen as a Linux host chooses it.
    PluginProgram program;
    /// Application identifiers whose start and end the host reports; empty: none.
    std::vector<std::string> monitoredApplications;
    std::vector<ManifestAction> actions;

    const ManifestAction* FindAction(const std::string& uuid) const;
};

class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses manifest text, with the text of manifest.linux.json when the folder
/// has one; `folder` is the absolute plugin folder they came from. Looks at no
/// file. Throws ManifestError with a message a person can act on.
PluginManifest ParsePluginManifest(const std::string& text, const std::string& folder,
                                   const std::optional<std::string>& linuxOverride = std::nullopt);

/// Reads <folder>/manifest.json and, if present, <folder>/manifest.linux.json,
/// and refuses a folder without the program they choose. Throws ManifestError.
PluginManifest LoadPluginManifest(const std::string& folder);
