#pragma once

#include <optional>
#include <string>

#include "OperationList.h"

// Only the class is exported. Nothing imports it by name on Windows either:
// the bridge loads the library and finds the members itself.
#if defined(_WIN32) && defined(VORLANE_LIBRARY_BUILDING)
#define VORLANE_LIBRARY_API __declspec(dllexport)
#elif defined(VORLANE_LIBRARY_BUILDING)
#define VORLANE_LIBRARY_API __attribute__((visibility("default")))
#else
#define VORLANE_LIBRARY_API
#endif

/// A string as the binding's callers see it: UTF-16 text that may be null,
/// like the strings of a managed runtime.
using ManagedString = std::optional<std::u16string>;

/// The C++ types of the binding's arguments and results of each shape.
template <automation::Shape shape>
using BindingTypes = automation::ShapeTypes<shape, const ManagedString&, ManagedString>;

/// The declarator of the member of VorlaneBinding for one operation of the list, e.g.
/// `bool SwitchLayer(int value)`; `name` may be qualified.
#define VORLANE_BINDING_MEMBER(name, result, argument)    \
    BindingTypes<automation::Shape::result>::Result name( \
        VORLANE_IF_ARGUMENT(argument, BindingTypes<automation::Shape::argument>::Argument value))

class VorlaneBindingPrivate;

/// Drives a running Vorlane through its automation endpoint (a Unix socket,
/// or TCP with the endpoint file's token on Windows).
///
/// Constructing a binding never fails because Vorlane is absent: nothing
/// connects until the first operation. Each operation connects when there is
/// no connection, sends its request and returns the reply's result. Anything
/// that goes wrong (no Vorlane, an error reply, a reply of the wrong type, a
/// lost connection, no reply within the call time-out) throws
/// std::runtime_error; except after an error reply, the connection is then
/// dropped and the next operation connects again. GarbageCollect() and
/// Dispose() close the connection.
///
/// One binding may be used from several threads: it serialises its requests
/// under its own lock.
class VORLANE_LIBRARY_API VorlaneBinding {
public:
    VorlaneBinding();
    ~VorlaneBinding();

    VorlaneBinding(const VorlaneBinding&) = delete;
    VorlaneBinding& operator=(const VorlaneBinding&) = delete;

    // One member for each operation of the list in OperationList.h, e.g.
    //     bool SwitchLayer(int value);
    //     ManagedString GetShotNameWithIndex(int value);    // null when there is no such shot
    //     int GetShotIDByName(const ManagedString& value);  // a null name finds nothing
    // An operation given a null string sends nothing and returns false, 0 or null.
#define VORLANE_DECLARE_BINDING_MEMBER(name, result, argument, neutral) \
    VORLANE_BINDING_MEMBER(name, result, argument);
    VORLANE_BINDING_OPERATIONS(VORLANE_DECLARE_BINDING_MEMBER)
#undef VORLANE_DECLARE_BINDING_MEMBER

    /// Closes the connection for good: later operations throw.
    void Dispose();

private:
    /// The connection, its lock and its settings, owned.
    VorlaneBindingPrivate* d;
};
