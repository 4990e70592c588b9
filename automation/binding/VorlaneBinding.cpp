#include "VorlaneBinding.h"

#include <mutex>
#include <stdexcept>

#include "AutomationConnection.h"
#include "Utf16.h"

using automation::Operation;
using automation::Shape;
using nlohmann::json;

namespace {

bool IsNull(const ManagedString& text) {
    return !text;
}
template <typename Argument>
bool IsNull(const Argument&) {
    return false;
}

json OnTheWire(bool value) {
    return value;
}
json OnTheWire(int value) {
    return value;
}
json OnTheWire(const ManagedString& text) {
    // UTF-8 cannot carry a lone surrogate; it goes out as U+FFFD, which no
    // shot name typed by a person holds.
    return automation::EncodeUtf8(*text, "\xEF\xBF\xBD");
}

/// The result of a reply, whose shape the connection has checked, in the binding's types.
template <Shape result>
typename BindingTypes<result>::Result FromTheWire([[maybe_unused]] const json& value) {
    if constexpr (result == Shape::Bool) {
        return value.get<bool>();
    } else if constexpr (result == Shape::Int) {
        return value.get<int>();
    } else if constexpr (result == Shape::Text) {
        if (value.is_null()) return std::nullopt;
        std::optional<std::u16string> text =
            automation::DecodeUtf8(value.get_ref<const std::string&>());
        if (!text) throw std::runtime_error("the reply's text is not valid UTF-8");
        return text;
    }
}

}  // namespace

/// The binding's state behind its lock.
class VorlaneBindingPrivate {
public:
    VorlaneBindingPrivate() : connection(automation::DefaultAddress(), automation::CallTimeout()) {}

    /// Sends `operation` with its arguments and returns the reply's result.
    template <Shape result, typename... Arguments>
    typename BindingTypes<result>::Result Request(Operation operation,
                                                  const Arguments&... arguments) {
        // A null string has no form on the wire, and no shot has it for a name.
        if ((IsNull(arguments) || ...)) return typename BindingTypes<result>::Result();
        return FromTheWire<result>(Call(operation, json::array({OnTheWire(arguments)...})));
    }

    void Close(bool dispose) {
        std::lock_guard<std::mutex> lock(mutex);
        connection.Close();
        disposed = disposed || dispose;
    }

private:
    json Call(Operation operation, const json& arguments) {
        std::lock_guard<std::mutex> lock(mutex);
        if (disposed) throw std::runtime_error("the Vorlane binding has been disposed");
        return connection.Call(operation, arguments);
    }

    std::mutex mutex;
    /// The connection to the running Vorlane; opened on first use.
    automation::AutomationConnection connection;
    bool disposed = false;
};

VorlaneBinding::VorlaneBinding() : d(new VorlaneBindingPrivate) {}

VorlaneBinding::~VorlaneBinding() {
    delete d;
}

#define VORLANE_SEND_REQUEST(name, result, argument, neutral)                                     \
    VORLANE_BINDING_MEMBER(VorlaneBinding::name, result, argument) {                              \
        return d->Request<Shape::result>(Operation::name VORLANE_IF_ARGUMENT(argument, , value)); \
    }
VORLANE_REQUESTS(VORLANE_SEND_REQUEST)
#undef VORLANE_SEND_REQUEST

void VorlaneBinding::GarbageCollect() {
    d->Close(false);
}

void VorlaneBinding::Dispose() {
    d->Close(true);
}
