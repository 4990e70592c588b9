#pragma once

#include <string>
#include <unordered_map>

/// The plugin's key pictures by their Base64 text, as "setImage" carries them, so that a
/// picture on a key can be named ("layer3Live", "recordImageOFF", ...).
class Pictures {
public:
    /// Reads every picture the plugin may send from the plugin folder's "Images/".
    explicit Pictures(const std::string& pluginFolder);

    /// The picture's name, or "?" when the text is none of the pictures.
    std::string NameOf(const std::string& base64) const;

private:
    /// Picture names by the Base64 text of their files.
    std::unordered_map<std::string, std::string> mNames;
};
