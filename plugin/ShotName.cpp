/*
 * Hands both the repair and the byte cap to WithBadUtf8Replaced.
 */
#include "ShotName.h"

#include "Utf8Text.h"

std::string KeptShotName(const std::string& fromVorlane) {
    return WithBadUtf8Replaced(fromVorlane, kMaxNameBytes);
}
