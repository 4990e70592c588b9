// A scripted VorlaneBinding for the bridge's tests. Built into a library named
// libVorlaneLibrary.so that sits beside a copy of the bridge, where the bridge
// finds it instead of the real one. Built with FAKE_BINDING_WITHOUT_DISPOSE,
// the class has no Dispose member.

#include <string>

#include "FakeBindingScript.h"
#include "Utf16.h"
#include "VorlaneBinding.h"

using automation::Shape;
using fake_binding::CurrentScript;
using fake_binding::Raise;
using fake_binding::Record;

class VorlaneBindingPrivate {
public:
    int number = 0;
};

namespace {

std::string ArgumentText(bool value) {
    return value ? "true" : "false";
}
std::string ArgumentText(int value) {
    return std::to_string(value);
}
std::string ArgumentText(const ManagedString& name) {
    return name ? automation::EncodeUtf8(*name, "<lone surrogate>") : "<null>";
}

/// Records the call, asks for its answer, then fails as scripted.
template <Shape result, typename... Arguments>
typename BindingTypes<result>::Result Enter(const VorlaneBindingPrivate* self,
                                            const char* operation, const Arguments&... arguments) {
    const fake_binding::Event event{self->number, operation,
                                    (std::string() + ... + ArgumentText(arguments))};
    Record(event);
    [[maybe_unused]] const fake_binding::Answer answer = fake_binding::AnswerFor(event);
    Raise(CurrentScript().operations);
    if constexpr (result == Shape::Bool) {
        return answer.boolResult;
    } else if constexpr (result == Shape::Int) {
        return answer.intResult;
    } else if constexpr (result == Shape::Text) {
        return answer.nameResult;
    }
}

}  // namespace

VorlaneBinding::VorlaneBinding() : d(new VorlaneBindingPrivate) {
    d->number = fake_binding::NextObjectNumber();
    Record({d->number, "construct", {}});
    try {
        Raise(CurrentScript().construction);
    } catch (...) {
        delete d;
        throw;
    }
}

VorlaneBinding::~VorlaneBinding() {
    Record({d->number, "destroy", {}});
    delete d;
}

#if !defined(FAKE_BINDING_WITHOUT_DISPOSE)
void VorlaneBinding::Dispose() {
    Record({d->number, "Dispose", {}});
    Raise(CurrentScript().disposal);
}
#endif

// Every operation of the list, GarbageCollect too, records itself under its
// own name, with its argument as text.
#define FAKE_BINDING_MEMBER(name, result, argument, neutral)                          \
    VORLANE_BINDING_MEMBER(VorlaneBinding::name, result, argument) {                  \
        return Enter<Shape::result>(d, #name VORLANE_IF_ARGUMENT(argument, , value)); \
    }
VORLANE_BINDING_OPERATIONS(FAKE_BINDING_MEMBER)
#undef FAKE_BINDING_MEMBER
