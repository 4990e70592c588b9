#include "BindingObject.h"

#include <new>
#include <utility>

BindingObject::~BindingObject() {
    Reset(nullptr, nullptr);
}

VorlaneBinding* BindingObject::Create(const BindingClass& bindingClass) {
    void* storage = ::operator new(sizeof(VorlaneBinding));
    auto* created = static_cast<VorlaneBinding*>(storage);
    try {
        bindingClass.construct(created);
    } catch (...) {
        ::operator delete(storage);
        throw;
    }
    return created;
}

void BindingObject::Reset(std::shared_ptr<const BindingClass> newClass,
                          VorlaneBinding* newObject) noexcept {
    if (newObject == object) return;
    VorlaneBinding* released = std::exchange(object, newObject);
    std::shared_ptr<const BindingClass> releasedClass =
        std::exchange(bindingClass, std::move(newClass));
    if (released == nullptr) return;
    // Disposal is the binding's own business; whatever it throws must not
    // keep the object from being let go, nor escape a destructor.
    try {
        if (releasedClass->dispose != nullptr) releasedClass->dispose(released);
    } catch (...) {
    }
    try {
        releasedClass->destroy(released);
    } catch (...) {
    }
    ::operator delete(released);
}
