#pragma once

#include <string>

#if defined(_WIN32) && defined(VORLANE_BRIDGE_BUILDING)
#define VORLANE_BRIDGE_API __declspec(dllexport)
#elif defined(_WIN32)
#define VORLANE_BRIDGE_API __declspec(dllimport)
#elif defined(VORLANE_BRIDGE_BUILDING)
#define VORLANE_BRIDGE_API __attribute__((visibility("default")))
#else
#define VORLANE_BRIDGE_API
#endif

class VorlaneBridgePrivate;

/// Synchronous control of a running Vorlane. Every member forwards to the
/// binding object this bridge owns; whatever the binding throws is swallowed
/// and the member returns its neutral value (false, 0, empty string), so a
/// caller never sees an exception after construction. The bridge takes no
/// lock: callers serialise their use of one bridge object.
class VORLANE_BRIDGE_API VorlaneBridge {
public:
    /// Loads the binding library and creates this bridge's binding object;
    /// throws when either fails.
    VorlaneBridge();
    ~VorlaneBridge();
    /// Makes this bridge share `other`'s binding object; the binding this
    /// bridge held is disposed when no other bridge shares it.
    VorlaneBridge& operator=(const VorlaneBridge& other);
    /// A copy would share the holder, which belongs to one bridge only.
    VorlaneBridge(const VorlaneBridge&) = delete;

    bool IsVorlaneRunning();
    bool Initialize();
    void GarbageCollect();
    bool SwitchDocument(int index);
    bool SwitchLayer(int index);
    int GetShotCount();
    int GetShotIDByIndex(int index);
    int GetShotIDByName(std::string name);
    std::string GetShotNameWithIndex(int index);
    bool SetActiveShot(int shotID);
    bool IsActiveShot(int shotID);
    bool IsShotIDInPreview(int shotID);
    bool IsShotIDLive(int shotID);
    void Go();
    bool IsBroadcasting();
    void StartBroadcast();
    void StopBroadcast();
    void ToggleBroadcast();
    bool IsRecording();
    void StartRecording();
    void StopRecording();
    void ToggleRecord();
    bool IsAutoLiveOn();
    void SetAutoLive(bool on);

private:
    /// The private holder, owned by this bridge alone.
    VorlaneBridgePrivate* d;
};
