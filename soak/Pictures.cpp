/*
 * Builds a lookup from the Base64 text of each picture file to a short name. The constructor fills
 * it once and throws if a file is missing, empty or identical to another, so NameOf can rely on
 * one name per text.
 */
#include "Pictures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ButtonImageSet.h"

Pictures::Pictures(const std::string& pluginFolder) {
    for (std::size_t slot = 0; slot < ButtonImageSet::kSlotCount; ++slot) {
        // "Images/layer3Live@2x.png" is named "layer3Live".
        const std::string file = ButtonImageSet::SlotFile(slot);
        // Both the leading "Images/" and the trailing "@2x.png" are 7 characters long, so the
        // 24-character example keeps 10.
        const std::string name = file.substr(7, file.size() - 7 - 7);
        std::ifstream input(pluginFolder + "/" + file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(input)),
                                std::istreambuf_iterator<char>());
        if (bytes.empty()) throw std::runtime_error("no picture at " + pluginFolder + "/" + file);
        const auto [entry, added] = mNames.emplace(Base64Encode(bytes), name);
        if (!added) {
            throw std::runtime_error("two pictures cannot be told apart: " + entry->second +
                                     " and " + name);
        }
    }
}

std::string Pictures::NameOf(const std::string& base64) const {
    const auto found = mNames.find(base64);
    return found == mNames.end() ? "?" : found->second;
}
