#include "VorlaneBridge.h"

#include <cxxabi.h>

#include <type_traits>
#include <utility>

#include "BindingObject.h"
#include "NarrowString.h"
#include "VorlaneBridgePrivate.h"

using automation::Shape;

namespace {

/// The C++ types of the bridge's arguments and results of each shape.
template <Shape shape>
using BridgeTypes = automation::ShapeTypes<shape, std::string, std::string>;

/// The value a member that returns nothing gives when it fails: none.
struct NoResult {};
template <typename Result>
using Neutral = std::conditional_t<std::is_void_v<Result>, NoResult, Result>;

/// Runs one forwarded call and turns anything it throws, of any type, into
/// `neutral`. Thread cancellation is not a failure of the call: it must go on
/// unwinding, or the process aborts.
template <typename Result, typename Call>
Result Contained([[maybe_unused]] const Neutral<Result>& neutral, Call&& call) {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        if constexpr (!std::is_void_v<Result>) return neutral;
    }
}

/// The bridge's arguments as the binding takes them, and its results as the
/// bridge gives them. Text conversions may throw: that is contained too.
bool ToBinding(bool value) {
    return value;
}
int ToBinding(int value) {
    return value;
}
ManagedString ToBinding(const std::string& name) {
    return narrow_string::ToManaged(name);
}
bool FromBinding(bool value) {
    return value;
}
int FromBinding(int value) {
    return value;
}
std::string FromBinding(const ManagedString& text) {
    return narrow_string::FromManaged(text);
}

/// Calls `member` of the binding object with `arguments`.
template <typename Function, typename... Arguments>
auto Forward(const BindingObject& binding, Function BindingClass::*member,
             const Arguments&... arguments) {
    const auto call = [&] {
        return (binding.Class().*member)(binding.Get(), ToBinding(arguments)...);
    };
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
    } else {
        return FromBinding(call());
    }
}

}  // namespace

VorlaneBridge::VorlaneBridge() : d(new VorlaneBridgePrivate) {
    try {
        std::shared_ptr<const BindingClass> bindingClass = LoadBindingLibrary();
        VorlaneBinding* object = BindingObject::Create(*bindingClass);
        d->binding->Reset(std::move(bindingClass), object);
    } catch (...) {
        delete d;
        throw;
    }
}

VorlaneBridge::~VorlaneBridge() {
    delete d;
}

VorlaneBridge& VorlaneBridge::operator=(const VorlaneBridge& other) {
    if (this != &other) d->binding = other.d->binding;
    return *this;
}

// The members of the operation list, each declared in VorlaneBridge.h, e.g.
//     bool VorlaneBridge::SwitchLayer(int value) {
//         return Contained<bool>(false, [&] {
//             return Forward(*d->binding, &BindingClass::SwitchLayer, value);
//         });
//     }
#define VORLANE_FORWARD(name, result, argument, neutral)                                \
    BridgeTypes<Shape::result>::Result VorlaneBridge::name(                             \
        VORLANE_IF_ARGUMENT(argument, BridgeTypes<Shape::argument>::Argument value)) {  \
        return Contained<BridgeTypes<Shape::result>::Result>(neutral, [&] {             \
            return Forward(*d->binding,                                                 \
                           &BindingClass::name VORLANE_IF_ARGUMENT(argument, , value)); \
        });                                                                             \
    }
VORLANE_BINDING_OPERATIONS(VORLANE_FORWARD)
#undef VORLANE_FORWARD
