#include "BindingHandle.h"

#include <new>
#include <utility>

BindingHandle::~BindingHandle() { Reset(nullptr, nullptr); }

VorlaneBinding* BindingHandle::Create(const BindingMembers& members) {
    void* storage = ::operator new(sizeof(VorlaneBinding));
    auto* created = static_cast<VorlaneBinding*>(storage);
    try {
        members.construct(created);
    } catch (...) {
        ::operator delete(storage);
        throw;
    }
    return created;
}

void BindingHandle::Reset(std::shared_ptr<const BindingMembers> newMembers, VorlaneBinding* newObject) noexcept {
    if (newObject == object) return;
    VorlaneBinding* released = std::exchange(object, newObject);
    std::shared_ptr<const BindingMembers> releasedMembers = std::exchange(members, std::move(newMembers));
    if (released == nullptr) return;
    // Disposal is the binding's own business; whatever it throws must not
    // keep the object from being let go, nor escape a destructor.
    try {
        if (releasedMembers->dispose != nullptr) releasedMembers->dispose(released);
    } catch (...) {
    }
    try {
        releasedMembers->destroy(released);
    } catch (...) {
    }
    ::operator delete(released);
}
