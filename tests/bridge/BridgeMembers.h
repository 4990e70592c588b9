/*
 * Gives the list of names that the bridge library has to export, as a set that a test compares for
 * equality with what nm reads from the built file. A member added to or removed from the bridge
 * therefore has to change here too.
 */
#pragma once

#include <set>
#include <string>

/// The 27 members of VorlaneBridge, demangled: exactly what the bridge
/// library exports on every platform.
inline std::set<std::string> BridgeMembers() {
    // The spelling is that of nm's demangler, down to the space in "> >" and the [abi:cxx11] tag
    // on the function that returns a std::string. Another spelling of the same type would not
    // match.
    return {
        "VorlaneBridge::VorlaneBridge()",
        "VorlaneBridge::~VorlaneBridge()",
        "VorlaneBridge::operator=(VorlaneBridge const&)",
        "VorlaneBridge::IsVorlaneRunning()",
        "VorlaneBridge::Initialize()",
        "VorlaneBridge::GarbageCollect()",
        "VorlaneBridge::SwitchDocument(int)",
        "VorlaneBridge::SwitchLayer(int)",
        "VorlaneBridge::GetShotCount()",
        "VorlaneBridge::GetShotIDByIndex(int)",
        "VorlaneBridge::GetShotIDByName(std::__cxx11::basic_string<char, std::char_traits<char>, "
        "std::allocator<char> >)",
        "VorlaneBridge::GetShotNameWithIndex[abi:cxx11](int)",
        "VorlaneBridge::SetActiveShot(int)",
        "VorlaneBridge::IsActiveShot(int)",
        "VorlaneBridge::IsShotIDInPreview(int)",
        "VorlaneBridge::IsShotIDLive(int)",
        "VorlaneBridge::Go()",
        "VorlaneBridge::IsBroadcasting()",
        "VorlaneBridge::StartBroadcast()",
        "VorlaneBridge::StopBroadcast()",
        "VorlaneBridge::ToggleBroadcast()",
        "VorlaneBridge::IsRecording()",
        "VorlaneBridge::StartRecording()",
        "VorlaneBridge::StopRecording()",
        "VorlaneBridge::ToggleRecord()",
        "VorlaneBridge::IsAutoLiveOn()",
        "VorlaneBridge::SetAutoLive(bool)",
    };
}
