/*
 * Forwards each operation to one AutomationConnection held by the private class, turning arguments
 * into a JSON array and the JSON reply into a plain C++ value. Operations pass through
 * VorlaneBindingPrivate::Call(), which takes the lock, checks the disposed flag and then does the
 * exchange. GarbageCollect() and Dispose() go through Close() under the same lock and differ in
 * whether a later operation may connect again.
 */
#include "VorlaneBinding.h"

#include <mutex>
#include <stdexcept>

#include "AutomationConnection.h"
#include "Utf16.h"

using automation::Operation;
using nlohmann::json;

/// The binding's state behind its lock.
class VorlaneBindingPrivate {
public:
    // The time-out is read from the environment once, here; a later change to the variable does
    // not affect this binding.
    VorlaneBindingPrivate() : connection(automation::DefaultAddress(), automation::CallTimeout()) {}

    // The lock is held for the whole exchange, so a second thread waits until the first has its
    // reply or its error. This keeps requests and replies paired on the one connection.
    json Call(Operation operation, const json& arguments = json::array()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (disposed) throw std::runtime_error("the Vorlane binding has been disposed");
        return connection.Call(operation, arguments);
    }

    // Takes the same lock as Call(), so it waits for a running exchange to end instead of closing
    // the socket under it.
    void Close(bool dispose) {
        std::lock_guard<std::mutex> lock(mutex);
        connection.Close();
        // Once set, the flag stays set: GarbageCollect() after Dispose() passes false and must not
        // revive the binding.
        disposed = disposed || dispose;
    }

private:
    std::mutex mutex;
    /// The connection to the running Vorlane; opened on first use.
    automation::AutomationConnection connection;
    bool disposed = false;
};

VorlaneBinding::VorlaneBinding() : d(new VorlaneBindingPrivate) {}

VorlaneBinding::~VorlaneBinding() {
    // No other thread may still be inside a call here, since the lock goes with the object.
    delete d;
}

bool VorlaneBinding::IsVorlaneRunning() {
    return d->Call(Operation::IsVorlaneRunning).get<bool>();
}
bool VorlaneBinding::Initialize() {
    return d->Call(Operation::Initialize).get<bool>();
}
void VorlaneBinding::GarbageCollect() {
    d->Close(false);
}
bool VorlaneBinding::SwitchDocument(int index) {
    // The braces build a JSON array, so index 3 is sent as [3].
    return d->Call(Operation::SwitchDocument, {index}).get<bool>();
}
bool VorlaneBinding::SwitchLayer(int index) {
    return d->Call(Operation::SwitchLayer, {index}).get<bool>();
}
int VorlaneBinding::GetShotCount() {
    return d->Call(Operation::GetShotCount).get<int>();
}
int VorlaneBinding::GetShotIDByIndex(int index) {
    return d->Call(Operation::GetShotIDByIndex, {index}).get<int>();
}

int VorlaneBinding::GetShotIDByName(const ManagedString& name) {
    // Answered here without a request, so a null name gives 0 even when nothing is running or the
    // binding is disposed.
    if (!name) return 0;
    // UTF-8 cannot carry a lone surrogate; it goes out as U+FFFD, which no
    // shot name typed by a person holds.
    const std::string text = automation::EncodeUtf8(*name, "\xEF\xBF\xBD");
    return d->Call(Operation::GetShotIDByName, json::array({text})).get<int>();
}

ManagedString VorlaneBinding::GetShotNameWithIndex(int index) {
    const json name = d->Call(Operation::GetShotNameWithIndex, {index});
    // A null must be handled before get_ref(), which throws on a value that is not a string.
    if (name.is_null()) return std::nullopt;
    std::optional<std::u16string> text = automation::DecodeUtf8(name.get_ref<const std::string&>());
    if (!text) throw std::runtime_error("the shot name is not valid UTF-8");
    return text;
}

bool VorlaneBinding::SetActiveShot(int shotID) {
    return d->Call(Operation::SetActiveShot, {shotID}).get<bool>();
}
bool VorlaneBinding::IsActiveShot(int shotID) {
    return d->Call(Operation::IsActiveShot, {shotID}).get<bool>();
}
bool VorlaneBinding::IsShotIDInPreview(int shotID) {
    return d->Call(Operation::IsShotIDInPreview, {shotID}).get<bool>();
}
bool VorlaneBinding::IsShotIDLive(int shotID) {
    return d->Call(Operation::IsShotIDLive, {shotID}).get<bool>();
}
void VorlaneBinding::Go() {
    // The reply is awaited even though its result is dropped, so an error reply still throws.
    d->Call(Operation::Go);
}
bool VorlaneBinding::IsBroadcasting() {
    return d->Call(Operation::IsBroadcasting).get<bool>();
}
void VorlaneBinding::StartBroadcast() {
    d->Call(Operation::StartBroadcast);
}
void VorlaneBinding::StopBroadcast() {
    d->Call(Operation::StopBroadcast);
}
void VorlaneBinding::ToggleBroadcast() {
    d->Call(Operation::ToggleBroadcast);
}
bool VorlaneBinding::IsRecording() {
    return d->Call(Operation::IsRecording).get<bool>();
}
void VorlaneBinding::StartRecording() {
    d->Call(Operation::StartRecording);
}
void VorlaneBinding::StopRecording() {
    d->Call(Operation::StopRecording);
}
void VorlaneBinding::ToggleRecord() {
    d->Call(Operation::ToggleRecord);
}
bool VorlaneBinding::IsAutoLiveOn() {
    return d->Call(Operation::IsAutoLiveOn).get<bool>();
}
void VorlaneBinding::SetAutoLive(bool on) {
    d->Call(Operation::SetAutoLive, {on});
}
void VorlaneBinding::Dispose() {
    d->Close(true);
}
