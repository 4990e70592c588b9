// A scripted VorlaneBinding for the bridge's tests. Built into a library named
// libVorlaneLibrary.so that sits beside a copy of the bridge, where the bridge
// finds it instead of the real one. Built with FAKE_BINDING_WITHOUT_DISPOSE,
// the class has no Dispose member.

#include "FakeBindingScript.h"
#include "Utf16.h"
#include "VorlaneBinding.h"

#include <string>

using fake_binding::CurrentScript;
using fake_binding::Raise;
using fake_binding::Record;

class VorlaneBindingPrivate {
public:
    int number = 0;
};

namespace {

/// Records the call, then fails as scripted.
void Enter(const VorlaneBindingPrivate* self, const char* operation, std::string argument = {}) {
    Record({self->number, operation, std::move(argument)});
    Raise(CurrentScript().operations);
}

bool BoolResult() { return CurrentScript().boolResult; }
int IntResult() { return CurrentScript().intResult; }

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

bool VorlaneBinding::IsVorlaneRunning() { Enter(d, "IsVorlaneRunning"); return BoolResult(); }
bool VorlaneBinding::Initialize() { Enter(d, "Initialize"); return BoolResult(); }
void VorlaneBinding::GarbageCollect() { Enter(d, "GarbageCollect"); }
bool VorlaneBinding::SwitchDocument(int index) { Enter(d, "SwitchDocument", std::to_string(index)); return BoolResult(); }
bool VorlaneBinding::SwitchLayer(int index) { Enter(d, "SwitchLayer", std::to_string(index)); return BoolResult(); }
int VorlaneBinding::GetShotCount() { Enter(d, "GetShotCount"); return IntResult(); }
int VorlaneBinding::GetShotIDByIndex(int index) { Enter(d, "GetShotIDByIndex", std::to_string(index)); return IntResult(); }

int VorlaneBinding::GetShotIDByName(const ManagedString& name) {
    Enter(d, "GetShotIDByName", name ? automation::EncodeUtf8(*name, "<lone surrogate>") : "<null>");
    return IntResult();
}

ManagedString VorlaneBinding::GetShotNameWithIndex(int index) {
    Enter(d, "GetShotNameWithIndex", std::to_string(index));
    return CurrentScript().nameResult;
}

bool VorlaneBinding::SetActiveShot(int shotID) { Enter(d, "SetActiveShot", std::to_string(shotID)); return BoolResult(); }
bool VorlaneBinding::IsActiveShot(int shotID) { Enter(d, "IsActiveShot", std::to_string(shotID)); return BoolResult(); }
bool VorlaneBinding::IsShotIDInPreview(int shotID) { Enter(d, "IsShotIDInPreview", std::to_string(shotID)); return BoolResult(); }
bool VorlaneBinding::IsShotIDLive(int shotID) { Enter(d, "IsShotIDLive", std::to_string(shotID)); return BoolResult(); }
void VorlaneBinding::Go() { Enter(d, "Go"); }
bool VorlaneBinding::IsBroadcasting() { Enter(d, "IsBroadcasting"); return BoolResult(); }
void VorlaneBinding::StartBroadcast() { Enter(d, "StartBroadcast"); }
void VorlaneBinding::StopBroadcast() { Enter(d, "StopBroadcast"); }
void VorlaneBinding::ToggleBroadcast() { Enter(d, "ToggleBroadcast"); }
bool VorlaneBinding::IsRecording() { Enter(d, "IsRecording"); return BoolResult(); }
void VorlaneBinding::StartRecording() { Enter(d, "StartRecording"); }
void VorlaneBinding::StopRecording() { Enter(d, "StopRecording"); }
void VorlaneBinding::ToggleRecord() { Enter(d, "ToggleRecord"); }
bool VorlaneBinding::IsAutoLiveOn() { Enter(d, "IsAutoLiveOn"); return BoolResult(); }
void VorlaneBinding::SetAutoLive(bool on) { Enter(d, "SetAutoLive", on ? "true" : "false"); }
