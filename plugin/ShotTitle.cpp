#include "ShotTitle.h"

#include "ClearLayerName.h"
#include "Shot.h"

namespace {

/// Moves a cut position back to the start of the UTF-8 character it falls in, so that a
/// title never ends or starts in the middle of a character (which would make it
/// impossible to send).
std::size_t CharacterStart(const std::string& text, std::size_t cut) {
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

}  // namespace

std::string ShotTitle(const Shot& shot) {
    if (shot.FollowsName()) {
        const std::string& name = shot.name;
        if (IsClearLayerName(name)) return "Clear " + std::to_string(ClearLayerNumber(name));
        if (name.empty()) return "None";
        if (name.size() <= 7) return name;
        const std::size_t firstCut = CharacterStart(name, 7);
        std::string title = name.substr(0, firstCut) + "\n";
        if (name.size() <= 12) return title + name.substr(firstCut);
        const std::size_t secondCut = CharacterStart(name, 12);
        return title + name.substr(firstCut, secondCut - firstCut) + "...";
    }
    std::string title = "Layer: " + std::to_string(static_cast<unsigned>(shot.layer)) + "\n";
    if (shot.index == 0) return title + "Clear";
    return title + "Index: " + std::to_string(static_cast<int>(shot.index));
}
