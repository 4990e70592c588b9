#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "SoakHost.h"

/// What the deck shows on each key and dial that is on screen, built from the plugin's
/// frames in the order the host read them, as a device would show them: a key that
/// appears shows nothing of what it was sent before, a frame for a key that is not on
/// screen changes nothing, and a device that slept has lost everything it showed.
class Screen {
public:
    struct Face {
        /// The picture's name; empty while none was sent since the key appeared.
        std::optional<std::string> image;
        std::optional<std::string> title;
        /// A dial's strip: every item as last sent.
        nlohmann::json items = nlohmann::json::object();
    };

    void Show(const std::string& context) { mFaces[context] = Face(); }
    void Hide(const std::string& context) { mFaces.erase(context); }
    /// The device lost what it showed (it slept): every key and strip is blank.
    void Blank();
    void Apply(const SoakHost::Frame& frame);

    /// The face of a key on screen; null for a key that is not.
    const Face* Of(const std::string& context) const;

private:
    /// Keys and dials on screen, by context.
    std::map<std::string, Face> mFaces;
};
