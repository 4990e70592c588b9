#pragma once

#include "BindingLibrary.h"

#include <memory>

/// The owning handle of one VorlaneBinding object: it keeps the object alive
/// while it holds it. When it is given another object, or destroyed, it first
/// disposes the object it held (when the class can dispose) and then lets it
/// go. Giving it the object it already holds does nothing.
class BindingHandle {
public:
    BindingHandle() = default;
    ~BindingHandle();

    BindingHandle(const BindingHandle&) = delete;
    BindingHandle& operator=(const BindingHandle&) = delete;

    /// Creates a new binding object of the loaded class; whatever its
    /// constructor throws leaves here, and nothing is held then.
    static VorlaneBinding* Create(const BindingMembers& members);

    /// Takes `object` of the class `members` describes; nullptr empties the handle.
    void Reset(std::shared_ptr<const BindingMembers> members, VorlaneBinding* object) noexcept;

    VorlaneBinding* Object() const { return object; }
    /// The members of the held object's class; only valid while an object is held.
    const BindingMembers& Members() const { return *members; }

private:
    /// The class of `object`; keeps the description alive as long as the object.
    std::shared_ptr<const BindingMembers> members;
    /// The binding object, owned; its storage was allocated by Create().
    VorlaneBinding* object = nullptr;
};
