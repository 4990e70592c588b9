#pragma once

#include <string>

#include "Layers.h"

/// The layer (1..kLayerCount) whose Clear Layer shot `name` names, or 0. The catalogue stores every
/// layer's Clear Layer shot as "Clear Layer", a space and the layer's digit; only that
/// exact name counts, so an ordinary shot whose name merely holds the words ("Clear Layer
/// Logo") is looked up like any other and never clears a layer.
inline int ClearLayerNumber(const std::string& name) {
    static const std::string kPrefix = "Clear Layer ";
    if (name.size() != kPrefix.size() + 1 || name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return 0;
    }
    const char digit = name.back();
    return IsLayer(digit - '0') ? digit - '0' : 0;
}

/// `name` is the stored name of some layer's Clear Layer shot ("Clear Layer 3").
inline bool IsClearLayerName(const std::string& name) {
    return ClearLayerNumber(name) != 0;
}
