#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VorlaneBinding.h"

#define FAKE_BINDING_SCRIPT_API __attribute__((visibility("default")))

/// The script that every fake VorlaneBinding follows, and the record of what
/// was done to them. It lives in its own shared library so that the test and
/// the fake binding library (loaded by the bridge at run time) share it.
/// All functions are thread-safe.
namespace fake_binding {

/// What a fake member does instead of returning.
enum class Failure {
    None,
    RuntimeError,      ///< throws std::runtime_error
    OwnStandardError,  ///< throws a class derived from std::exception
    Integer,           ///< throws an int
    UnrelatedClass,    ///< throws a class with no standard base
    CString,           ///< throws a const char*
};

struct Script {
    /// Applies to every operation (not to construction or disposal).
    Failure operations = Failure::None;
    Failure construction = Failure::None;
    Failure disposal = Failure::None;
    bool boolResult = true;
    int intResult = 42;
    ManagedString nameResult = u"Camera 1";
};

/// One thing that happened to a fake binding object. `object` numbers the
/// objects from 1 in the order of construction; `what` is "construct",
/// "Dispose", "destroy" or the operation's name; `argument` the argument as
/// text ("<null>" for a null string), empty when there is none.
struct Event {
    int object = 0;
    std::string what;
    std::string argument;

    bool operator==(const Event& other) const {
        return object == other.object && what == other.what && argument == other.argument;
    }
};

/// What a responder answers for one operation; the members an operation does not return
/// are ignored.
struct Answer {
    bool boolResult = true;
    int intResult = 42;
    ManagedString nameResult = u"Camera 1";
};

/// When set, every operation (not construction or disposal) asks it, after recording
/// itself and before any scripted failure, instead of taking the script's fixed results.
/// A test plays a whole Vorlane with it. Called without any lock of the script held, on
/// whatever thread calls the binding.
using Responder = std::function<Answer(const Event&)>;

FAKE_BINDING_SCRIPT_API void SetScript(const Script& script);
FAKE_BINDING_SCRIPT_API void SetResponder(Responder responder);
/// The answer for `event`: the responder's when one is set, else the script's results.
FAKE_BINDING_SCRIPT_API Answer AnswerFor(const Event& event);
FAKE_BINDING_SCRIPT_API Script CurrentScript();

/// Forgets the events and restarts object numbering; keeps the script.
FAKE_BINDING_SCRIPT_API void Reset();
FAKE_BINDING_SCRIPT_API int NextObjectNumber();
FAKE_BINDING_SCRIPT_API void Record(Event event);
/// The events so far; they stay recorded.
FAKE_BINDING_SCRIPT_API std::vector<Event> Events();

/// Throws what `failure` names; returns for Failure::None.
FAKE_BINDING_SCRIPT_API void Raise(Failure failure);

}  // namespace fake_binding
