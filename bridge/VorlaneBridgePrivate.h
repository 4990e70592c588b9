#pragma once

#include <memory>

#include "BindingObject.h"

/// The private holder of one VorlaneBridge. It shares the binding object the
/// bridge forwards to: a bridge assigned from another shares that bridge's
/// object, which is disposed when the last holder lets go.
class VorlaneBridgePrivate {
public:
    /// The binding object this bridge forwards to.
    std::shared_ptr<BindingObject> binding = std::make_shared<BindingObject>();
};
