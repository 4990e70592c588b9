#pragma once

#include <cstddef>
#include <string>

/// The longest shot name the plugin keeps, in bytes. Names are shown shortened on keys and
/// strips anyway; the cap keeps a Vorlane that lists huge names from filling the plugin's
/// memory and its messages to the host and the settings pages.
inline constexpr std::size_t kMaxNameBytes = 256;

/// A name from Vorlane as the plugin keeps it: valid UTF-8 (every byte that is not part of
/// a well-formed character becomes U+FFFD, so that no message carrying it can fail to be
/// written), at most kMaxNameBytes long (cut before a whole character, never inside one).
std::string KeptShotName(const std::string& fromVorlane);
