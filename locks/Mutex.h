#pragma once

#include <condition_variable>
#include <mutex>

// What each lock guards, and which functions need it held, written as annotations that clang
// checks (-Wthread-safety, see cmake/ThreadSafetyCheck.cmake). Other compilers build the code
// without them.
#if defined(__clang__)
#define THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define THREAD_ANNOTATION(attribute)
#endif

/// A type whose objects are locks.
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
/// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
/// A member read and written only while the lock is held.
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
/// A lock that is always taken before these others, never while one of them is held.
#define ACQUIRED_BEFORE(...) THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
/// A function that must be called with the lock held.
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// A function that takes the lock and returns with it held.
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
/// A function that lets go of a lock it is called with.
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/// A function that takes the lock itself, so it must not be called with it held.
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

/// A mutex that clang's analysis knows as one: members it guards say so with GUARDED_BY, and
/// every access to them is checked for the lock. Held through a MutexLock.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    friend class MutexLock;
    std::mutex mMutex;
};

/// Holds a Mutex from its construction to its destruction, with the means to let go of it for
/// a while (Unlock, Lock) and to wait on a condition variable, which lets go of it meanwhile.
/// A wait returns with the lock held again; its condition is checked by the caller, in a
/// loop, where the analysis sees the lock held.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mLock(mutex.mMutex) {}
    ~MutexLock() RELEASE() = default;

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Unlock() RELEASE() { mLock.unlock(); }
    void Lock() ACQUIRE() { mLock.lock(); }

    /// Waits until `condition` is notified (or wakes spuriously).
    void Wait(std::condition_variable& condition) { condition.wait(mLock); }
    /// The same, giving up at `deadline`: false when the deadline passed.
    template <typename TimePoint>
    bool WaitUntil(std::condition_variable& condition, const TimePoint& deadline) {
        return condition.wait_until(mLock, deadline) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> mLock;
};
