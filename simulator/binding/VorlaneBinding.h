#pragma once

#include <optional>
#include <string>

// Only the class is exported. Nothing imports it by name on Windows either:
// the bridge loads the library and finds the members itself.
#if defined(_WIN32) && defined(VORLANE_LIBRARY_BUILDING)
#define VORLANE_LIBRARY_API __declspec(dllexport)
#elif defined(VORLANE_LIBRARY_BUILDING)
#define VORLANE_LIBRARY_API __attribute__((visibility("default")))
#else
#define VORLANE_LIBRARY_API
#endif

/// A string as the binding's callers see it: UTF-16 text that may be null,
/// like the strings of a managed runtime.
using ManagedString = std::optional<std::u16string>;

class VorlaneBindingPrivate;

/// Drives a running Vorlane through its automation endpoint (a Unix socket,
/// or TCP with the endpoint file's token on Windows).
///
/// Constructing a binding never fails because Vorlane is absent: nothing
/// connects until the first operation. Each operation connects when there is
/// no connection, sends its request and returns the reply's result. Anything
/// that goes wrong (no Vorlane, an error reply, a reply of the wrong type, a
/// lost connection, no reply within the call time-out) throws
/// std::runtime_error; except after an error reply, the connection is then
/// dropped and the next operation connects again. GarbageCollect() and
/// Dispose() close the connection.
///
/// One binding may be used from several threads: it serialises its requests
/// under its own lock.
class VORLANE_LIBRARY_API VorlaneBinding {
public:
    VorlaneBinding();
    ~VorlaneBinding();

    VorlaneBinding(const VorlaneBinding&) = delete;
    VorlaneBinding& operator=(const VorlaneBinding&) = delete;

    bool IsVorlaneRunning();
    bool Initialize();
    void GarbageCollect();
    bool SwitchDocument(int index);
    bool SwitchLayer(int index);
    int GetShotCount();
    int GetShotIDByIndex(int index);
    /// Looks up `name` on the selected layer. A null name finds nothing.
    int GetShotIDByName(const ManagedString& name);
    /// The name at `index` (from 1) of the selected layer; null when none.
    ManagedString GetShotNameWithIndex(int index);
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

    /// Closes the connection for good: later operations throw.
    void Dispose();

private:
    /// The connection, its lock and its settings, owned.
    VorlaneBindingPrivate* d;
};
