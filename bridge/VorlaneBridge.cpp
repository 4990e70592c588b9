#include "VorlaneBridge.h"

#include "BindingHandle.h"
#include "NarrowString.h"
#include "VorlaneBridgePrivate.h"

#include <cxxabi.h>

#include <utility>

namespace {

/// Runs one forwarded call and turns anything it throws, of any type, into
/// `neutral`. Thread cancellation is not a failure of the call: it must go on
/// unwinding, or the process aborts.
template <typename Result, typename Call>
Result Contained(Result neutral, Call&& call) {
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return neutral;
    }
}

template <typename Call>
void Contained(Call&& call) {
    try {
        call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

/// Calls `member` of the holder's binding object with `arguments`.
template <typename Member, typename... Arguments>
decltype(auto) Forward(const VorlaneBridgePrivate* holder, Member BindingMembers::*member, Arguments&&... arguments) {
    const BindingHandle& handle = *holder->binding;
    return (handle.Members().*member)(handle.Object(), std::forward<Arguments>(arguments)...);
}

}  // namespace

VorlaneBridge::VorlaneBridge() : d(new VorlaneBridgePrivate) {
    try {
        std::shared_ptr<const BindingMembers> members = LoadBindingLibrary();
        VorlaneBinding* object = BindingHandle::Create(*members);
        d->binding->Reset(std::move(members), object);
    } catch (...) {
        delete d;
        throw;
    }
}

VorlaneBridge::~VorlaneBridge() { delete d; }

VorlaneBridge& VorlaneBridge::operator=(const VorlaneBridge& other) {
    if (this != &other) d->binding = other.d->binding;
    return *this;
}


bool VorlaneBridge::IsVorlaneRunning() {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isVorlaneRunning); });
}

bool VorlaneBridge::Initialize() {
    return Contained(false, [&] { return Forward(d, &BindingMembers::initialize); });
}

void VorlaneBridge::GarbageCollect() {
    Contained([&] { Forward(d, &BindingMembers::garbageCollect); });
}

bool VorlaneBridge::SwitchDocument(int index) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::switchDocument, index); });
}

bool VorlaneBridge::SwitchLayer(int index) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::switchLayer, index); });
}

int VorlaneBridge::GetShotCount() {
    return Contained(0, [&] { return Forward(d, &BindingMembers::getShotCount); });
}

int VorlaneBridge::GetShotIDByIndex(int index) {
    return Contained(0, [&] { return Forward(d, &BindingMembers::getShotIDByIndex, index); });
}

int VorlaneBridge::GetShotIDByName(std::string name) {
    return Contained(0, [&] {
        const ManagedString managed = narrow_string::ToManaged(name);
        return Forward(d, &BindingMembers::getShotIDByName, managed);
    });
}

std::string VorlaneBridge::GetShotNameWithIndex(int index) {
    return Contained(std::string(), [&] { return narrow_string::FromManaged(Forward(d, &BindingMembers::getShotNameWithIndex, index)); });
}

bool VorlaneBridge::SetActiveShot(int shotID) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::setActiveShot, shotID); });
}

bool VorlaneBridge::IsActiveShot(int shotID) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isActiveShot, shotID); });
}

bool VorlaneBridge::IsShotIDInPreview(int shotID) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isShotIDInPreview, shotID); });
}

bool VorlaneBridge::IsShotIDLive(int shotID) {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isShotIDLive, shotID); });
}

void VorlaneBridge::Go() {
    Contained([&] { Forward(d, &BindingMembers::go); });
}

bool VorlaneBridge::IsBroadcasting() {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isBroadcasting); });
}

void VorlaneBridge::StartBroadcast() {
    Contained([&] { Forward(d, &BindingMembers::startBroadcast); });
}

void VorlaneBridge::StopBroadcast() {
    Contained([&] { Forward(d, &BindingMembers::stopBroadcast); });
}

void VorlaneBridge::ToggleBroadcast() {
    Contained([&] { Forward(d, &BindingMembers::toggleBroadcast); });
}

bool VorlaneBridge::IsRecording() {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isRecording); });
}

void VorlaneBridge::StartRecording() {
    Contained([&] { Forward(d, &BindingMembers::startRecording); });
}

void VorlaneBridge::StopRecording() {
    Contained([&] { Forward(d, &BindingMembers::stopRecording); });
}

void VorlaneBridge::ToggleRecord() {
    Contained([&] { Forward(d, &BindingMembers::toggleRecord); });
}

bool VorlaneBridge::IsAutoLiveOn() {
    return Contained(false, [&] { return Forward(d, &BindingMembers::isAutoLiveOn); });
}

void VorlaneBridge::SetAutoLive(bool on) {
    Contained([&] { Forward(d, &BindingMembers::setAutoLive, on); });
}
