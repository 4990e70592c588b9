#pragma once

#include <memory>

#include "VorlaneBinding.h"

/// The function that calls a member of VorlaneBinding with the object as its
/// first argument, which is how the C++ ABI of this platform passes `this`.
template <typename Member>
struct MemberCall;
template <typename Result, typename... Parameters>
struct MemberCall<Result (VorlaneBinding::*)(Parameters...)> {
    using Function = Result (*)(VorlaneBinding*, Parameters...);
};

/// The class VorlaneBinding as found in libVorlaneLibrary.so (VorlaneLibrary.dll
/// on Windows) at run time: its constructor, destructor and members.
///
/// The bridge does not link against the library: it loads it when a bridge is
/// constructed, as a managed runtime loads an assembly on first use, so that a
/// missing library fails that construction instead of the program's start.
/// The library is looked for beside the bridge and stays loaded for the life
/// of the process. Each member is found by its C++ name among the library's
/// exported functions.
struct BindingClass {
    void (*construct)(VorlaneBinding*) = nullptr;
    void (*destroy)(VorlaneBinding*) = nullptr;
    /// Null when the class has no Dispose.
    void (*dispose)(VorlaneBinding*) = nullptr;

    // One for each operation of the list, named after it.
#define VORLANE_MEMBER_FUNCTION(name, result, argument, neutral) \
    MemberCall<decltype(&VorlaneBinding::name)>::Function name = nullptr;
    VORLANE_BINDING_OPERATIONS(VORLANE_MEMBER_FUNCTION)
#undef VORLANE_MEMBER_FUNCTION
};

/// Loads the binding library from the folder of this library and finds the
/// members of VorlaneBinding. Throws std::runtime_error when the library
/// cannot be loaded or lacks a member (Dispose is optional).
std::shared_ptr<const BindingClass> LoadBindingLibrary();
