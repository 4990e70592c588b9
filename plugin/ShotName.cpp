#include "ShotName.h"

#include <algorithm>

#include "Utf8Text.h"

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string KeptShotName(const std::string& fromVorlane) {
    std::string kept;
    kept.reserve(std::min(fromVorlane.size(), kMaxNameBytes));
    std::size_t at = 0;
    while (at < fromVorlane.size()) {
        const std::size_t length = Utf8CharacterLength(fromVorlane, at);
        const std::size_t added = length == 0 ? 3 : length;
        if (kept.size() + added > kMaxNameBytes) break;
        if (length == 0) {
            kept += kReplacement;
            ++at;
        } else {
            kept.append(fromVorlane, at, length);
            at += length;
        }
    }
    return kept;
}
