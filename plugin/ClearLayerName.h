#pragma once

#include <string>

/// A name that holds "Clear Layer" names a layer's Clear Layer shot, and the byte at
/// position 12 is that layer's digit ("Clear Layer 3"). A name too short to have that
/// byte is an ordinary name everywhere, so nothing ever reads past its end.
inline bool IsClearLayerName(const std::string& name) {
    return name.size() >= 13 && name.find("Clear Layer") != std::string::npos;
}

/// The layer number a Clear Layer name carries: its byte at position 12 minus '0'. Only
/// meaningful when IsClearLayerName(name); anything but a digit gives a number outside 1..5.
inline int ClearLayerNumber(const std::string& name) {
    return static_cast<int>(name[12]) - static_cast<int>('0');
}
