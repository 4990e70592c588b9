#pragma once

#include "BindingHandle.h"

#include <memory>

/// The private holder of one VorlaneBridge. Its handle owns the bridge's
/// binding object; a bridge assigned from another shares that bridge's
/// handle, and the binding is disposed when the last holder lets go.
class VorlaneBridgePrivate {
public:
    /// The handle of the binding object this bridge forwards to.
    std::shared_ptr<BindingHandle> binding = std::make_shared<BindingHandle>();
};
