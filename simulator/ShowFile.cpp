/*
 * Turns show files, or the built-in sample, into a Show. Both take the same path through FromJson,
 * which checks each value before using it and fills the layers through SetLayer, so identifiers
 * and the index are set up as for any later change. The first problem found throws, and the
 * half-built show is dropped.
 */
#include "ShowFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace show_file {
namespace {

// A missing key leaves the target at the value the Show started with; a value of another type,
// such as 0 or null, is refused rather than converted.
void ReadSwitch(const nlohmann::json& document, const char* key, bool& target) {
    const auto member = document.find(key);
    if (member == document.end()) return;
    if (!member->is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" must be true or false");
    target = member->get<bool>();
}

}  // namespace

Show FromJson(const nlohmann::json& document) {
    if (!document.is_object()) throw std::runtime_error("a show file holds one JSON object");
    Show show;
    const auto layers = document.find("layers");
    if (layers != document.end()) {
        if (!layers->is_array() || layers->size() > Show::kLayerCount) {
            throw std::runtime_error(
                "\"layers\" must be an array of at most five lists of shot names");
        }
        // Lists are matched to layers by position, so an empty list is needed to skip a layer. The
        // size check above keeps this number within 1 to 5.
        int number = 1;
        for (const nlohmann::json& names : *layers) {
            if (!names.is_array())
                throw std::runtime_error("each entry of \"layers\" must be a list of shot names");
            std::vector<std::string> shotNames;
            for (const nlohmann::json& name : names) {
                if (!name.is_string()) throw std::runtime_error("shot names must be strings");
                shotNames.push_back(name.get<std::string>());
            }
            show.SetLayer(number++, shotNames);
        }
    }
    ReadSwitch(document, "autoLive", show.autoLive);
    ReadSwitch(document, "broadcasting", show.broadcasting);
    ReadSwitch(document, "recording", show.recording);
    return show;
}

Show Load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the show file " + path);
    std::ostringstream text;
    text << file.rdbuf();
    // With exceptions turned off, bad input yields a discarded value, so the error below can name
    // the file.
    nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error("the show file " + path + " is not valid JSON");
    try {
        return FromJson(document);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("the show file " + path + ": " + error.what());
    }
}

Show Sample() {
    // The library turns a braced list into an object when every entry is a pair that starts with a
    // string. The list of layers stays an array because its entries are not all two names long.
    return FromJson({
        {"layers",
         {
             {"Camera 1 Wide", "Camera 2 Host", "Camera 3 Guest", "Two Shot", "Audience"},
             {"Opening Titles", "Intro Video", "Sponsor Spot", "Interview Clip"},
             {"Lower Third Host", "Lower Third Guest", "Score Bug", "Social Handles"},
             {"Station Logo", "Live Badge", "Countdown"},
             {"Background Music", "Stinger", "Closing Credits"},
         }},
        {"autoLive", false},
        {"broadcasting", false},
        {"recording", false},
    });
}

}  // namespace show_file
