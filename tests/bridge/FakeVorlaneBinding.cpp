// A scripted VorlaneBinding for the bridge's tests. Built into a library named
// libVorlaneLibrary.so that sits beside a copy of the bridge, where the bridge
// finds it instead of the real one. Built with FAKE_BINDING_WITHOUT_DISPOSE,
// the class has no Dispose member.

#include <string>

#include "FakeBindingScript.h"
#include "Utf16.h"
#include "VorlaneBinding.h"

using fake_binding::CurrentScript;
using fake_binding::Raise;
using fake_binding::Record;

class VorlaneBindingPrivate {
public:
    int number = 0;
};

namespace {

/// Records the call, asks for its answer, then fails as scripted.
fake_binding::Answer Enter(const VorlaneBindingPrivate* self, const char* operation,
                           std::string argument = {}) {
    const fake_binding::Event event{self->number, operation, std::move(argument)};
    Record(event);
    fake_binding::Answer answer = fake_binding::AnswerFor(event);
    Raise(CurrentScript().operations);
    return answer;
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

bool VorlaneBinding::IsVorlaneRunning() {
    return Enter(d, "IsVorlaneRunning").boolResult;
}
bool VorlaneBinding::Initialize() {
    return Enter(d, "Initialize").boolResult;
}
void VorlaneBinding::GarbageCollect() {
    Enter(d, "GarbageCollect");
}
bool VorlaneBinding::SwitchDocument(int index) {
    return Enter(d, "SwitchDocument", std::to_string(index)).boolResult;
}
bool VorlaneBinding::SwitchLayer(int index) {
    return Enter(d, "SwitchLayer", std::to_string(index)).boolResult;
}
int VorlaneBinding::GetShotCount() {
    return Enter(d, "GetShotCount").intResult;
}
int VorlaneBinding::GetShotIDByIndex(int index) {
    return Enter(d, "GetShotIDByIndex", std::to_string(index)).intResult;
}

int VorlaneBinding::GetShotIDByName(const ManagedString& name) {
    return Enter(d, "GetShotIDByName",
                 name ? automation::EncodeUtf8(*name, "<lone surrogate>") : "<null>")
        .intResult;
}

ManagedString VorlaneBinding::GetShotNameWithIndex(int index) {
    return Enter(d, "GetShotNameWithIndex", std::to_string(index)).nameResult;
}

bool VorlaneBinding::SetActiveShot(int shotID) {
    return Enter(d, "SetActiveShot", std::to_string(shotID)).boolResult;
}
bool VorlaneBinding::IsActiveShot(int shotID) {
    return Enter(d, "IsActiveShot", std::to_string(shotID)).boolResult;
}
bool VorlaneBinding::IsShotIDInPreview(int shotID) {
    return Enter(d, "IsShotIDInPreview", std::to_string(shotID)).boolResult;
}
bool VorlaneBinding::IsShotIDLive(int shotID) {
    return Enter(d, "IsShotIDLive", std::to_string(shotID)).boolResult;
}
void VorlaneBinding::Go() {
    Enter(d, "Go");
}
bool VorlaneBinding::IsBroadcasting() {
    return Enter(d, "IsBroadcasting").boolResult;
}
void VorlaneBinding::StartBroadcast() {
    Enter(d, "StartBroadcast");
}
void VorlaneBinding::StopBroadcast() {
    Enter(d, "StopBroadcast");
}
void VorlaneBinding::ToggleBroadcast() {
    Enter(d, "ToggleBroadcast");
}
bool VorlaneBinding::IsRecording() {
    return Enter(d, "IsRecording").boolResult;
}
void VorlaneBinding::StartRecording() {
    Enter(d, "StartRecording");
}
void VorlaneBinding::StopRecording() {
    Enter(d, "StopRecording");
}
void VorlaneBinding::ToggleRecord() {
    Enter(d, "ToggleRecord");
}
bool VorlaneBinding::IsAutoLiveOn() {
    return Enter(d, "IsAutoLiveOn").boolResult;
}
void VorlaneBinding::SetAutoLive(bool on) {
    Enter(d, "SetAutoLive", on ? "true" : "false");
}
