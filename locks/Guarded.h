#pragma once

#include <cassert>

#include "Mutex.h"

/// A value that is reached only through the lock that guards it: Of() must be called with
/// that lock held, which clang's analysis checks, and with that very lock, which a debug build
/// checks as it runs. For a value guarded by a lock of another object (every kind of key keeps
/// its records under the plugin's one registry lock), where a GUARDED_BY member could only
/// name the lock through a member of its own object.
template <typename Value>
class Guarded {
public:
    explicit Guarded(Mutex& guard) : mGuard(guard) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Value& Of([[maybe_unused]] Mutex& held) REQUIRES(held) {
        assert(IsGuard(held));
        return mValue;
    }
    const Value& Of([[maybe_unused]] Mutex& held) const REQUIRES(held) {
        assert(IsGuard(held));
        return mValue;
    }
    /// `lock` is the lock that guards the value.
    bool IsGuard(const Mutex& lock) const { return &lock == &mGuard; }

private:
    Mutex& mGuard;
    Value mValue{};
};
