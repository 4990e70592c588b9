#pragma once

#include <memory>

#include "BindingLibrary.h"

/// One VorlaneBinding object of the loaded class, owned: it keeps the object
/// alive while it holds it. When it is given another object, or destroyed, it
/// first disposes the object it held (when the class can dispose) and then
/// destroys it. Giving it the object it already holds does nothing.
class BindingObject {
public:
    BindingObject() = default;
    ~BindingObject();

    BindingObject(const BindingObject&) = delete;
    BindingObject& operator=(const BindingObject&) = delete;

    /// Creates a new object of the loaded class; whatever its constructor
    /// throws leaves here, and nothing is held then.
    static VorlaneBinding* Create(const BindingClass& bindingClass);

    /// Takes `object`, of the class `bindingClass` describes; nullptr empties this.
    void Reset(std::shared_ptr<const BindingClass> bindingClass, VorlaneBinding* object) noexcept;

    VorlaneBinding* Get() const { return object; }
    /// The class of the held object; only valid while an object is held.
    const BindingClass& Class() const { return *bindingClass; }

private:
    /// The class of `object`; keeps the description alive as long as the object.
    std::shared_ptr<const BindingClass> bindingClass;
    /// The binding object, owned; its storage was allocated by Create().
    VorlaneBinding* object = nullptr;
};
