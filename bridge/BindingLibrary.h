#pragma once

#include <memory>

#include "VorlaneBinding.h"

/// The class VorlaneBinding as found in libVorlaneLibrary.so (VorlaneLibrary.dll
/// on Windows) at run time.
///
/// The bridge does not link against the library: it loads it when a bridge is
/// constructed, as a managed runtime loads an assembly on first use, so that a
/// missing library fails that construction instead of the program's start.
/// The library is looked for beside the bridge and stays loaded for
/// the life of the process. Each member is bound by its exported symbol name
/// and called with the object as its first argument, which is how the C++ ABI
/// of this platform passes `this`.
struct BindingMembers {
    void (*construct)(VorlaneBinding*) = nullptr;
    void (*destroy)(VorlaneBinding*) = nullptr;
    /// Null when the class has no Dispose.
    void (*dispose)(VorlaneBinding*) = nullptr;

    bool (*isVorlaneRunning)(VorlaneBinding*) = nullptr;
    bool (*initialize)(VorlaneBinding*) = nullptr;
    void (*garbageCollect)(VorlaneBinding*) = nullptr;
    bool (*switchDocument)(VorlaneBinding*, int) = nullptr;
    bool (*switchLayer)(VorlaneBinding*, int) = nullptr;
    int (*getShotCount)(VorlaneBinding*) = nullptr;
    int (*getShotIDByIndex)(VorlaneBinding*, int) = nullptr;
    int (*getShotIDByName)(VorlaneBinding*, const ManagedString&) = nullptr;
    ManagedString (*getShotNameWithIndex)(VorlaneBinding*, int) = nullptr;
    bool (*setActiveShot)(VorlaneBinding*, int) = nullptr;
    bool (*isActiveShot)(VorlaneBinding*, int) = nullptr;
    bool (*isShotIDInPreview)(VorlaneBinding*, int) = nullptr;
    bool (*isShotIDLive)(VorlaneBinding*, int) = nullptr;
    void (*go)(VorlaneBinding*) = nullptr;
    bool (*isBroadcasting)(VorlaneBinding*) = nullptr;
    void (*startBroadcast)(VorlaneBinding*) = nullptr;
    void (*stopBroadcast)(VorlaneBinding*) = nullptr;
    void (*toggleBroadcast)(VorlaneBinding*) = nullptr;
    bool (*isRecording)(VorlaneBinding*) = nullptr;
    void (*startRecording)(VorlaneBinding*) = nullptr;
    void (*stopRecording)(VorlaneBinding*) = nullptr;
    void (*toggleRecord)(VorlaneBinding*) = nullptr;
    bool (*isAutoLiveOn)(VorlaneBinding*) = nullptr;
    void (*setAutoLive)(VorlaneBinding*, bool) = nullptr;
};

/// Loads the binding library from the folder of this library and binds the
/// members of VorlaneBinding. Throws std::runtime_error when the library
/// cannot be loaded or lacks a member (Dispose is optional).
std::shared_ptr<const BindingMembers> LoadBindingLibrary();
