#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "BridgeMutex.h"
#include "ButtonImageSet.h"
#include "DeferredCalls.h"
#include "ESDBasePlugin.h"
#include "KeyPainter.h"
#include "LayerDial.h"
#include "PollingThread.h"
#include "Shot.h"
#include "ShotCatalogue.h"
#include "TogglePress.h"

class ESDHostCommands;
class VorlaneBridge;

/// The production control plugin: six key actions that drive Vorlane and show its state.
///
/// Two threads use it. The event thread calls the ESDBasePlugin operations one at a time.
/// The link thread, started by "applicationDidLaunch", waits for Vorlane (so the event
/// thread never blocks on an absent Vorlane), then polls it once a second: it rebuilds
/// the shot catalogue, recomputes every key's state and repaints what changed. When
/// Vorlane stops answering it shows the keys as unknown and waits for Vorlane again, until
/// "applicationDidTerminate" stops it. Both threads send through the host commands.
///
/// Locks, always taken in this order when more than one is held:
///   mRegistryMutex  - the key registries, every Shot record's fields, the toggle sets;
///   the catalogue's own lock (inside mCatalogue), held only around one query or the swap
///                     of a finished read, never while Vorlane is called;
///   mBridgeMutex    - replacing mBridge and the calls that read or change Vorlane's
///                     state; the event thread goes before the polling thread;
///   the painter's lock (inside mPainter), held only around one send.
/// The lifecycle and toggle flags are atomics read without a lock.
class VorlanePlugin : public ESDBasePlugin {
public:
    /// Makes one bridge to Vorlane; may throw when the bridge cannot be built.
    using BridgeFactory = std::function<std::shared_ptr<VorlaneBridge>()>;

    struct Options {
        /// Between two polling cycles, and between two checks while waiting for Vorlane.
        std::chrono::milliseconds pollInterval{1000};
        /// How long a Broadcast or Record key must be held before it stops anything.
        std::chrono::milliseconds holdToStop{1000};
        /// A layer dial goes back to its preview shot after this long without a turn.
        std::chrono::milliseconds dialRest{5000};
        /// How long a toggle key keeps saying that it must be held, after a short press.
        std::chrono::milliseconds holdNotice{2000};
    };

    /// Sends every command through `host`, which must outlive the plugin; makes its
    /// bridges with `makeBridge`; paints keys with `images`. Sends nothing and calls no
    /// bridge until the first event.
    VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images,
                  Options options);
    VorlanePlugin(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images);
    /// Stops and joins the link thread before any member goes away.
    ~VorlanePlugin() override;

    VorlanePlugin(const VorlanePlugin&) = delete;
    VorlanePlugin& operator=(const VorlanePlugin&) = delete;

    void DidReceiveSettings(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& device) override;
    void KeyDown(const std::string& action, const std::string& context,
                 const nlohmann::json& payload, const std::string& device) override;
    void KeyUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
               const std::string& device) override;
    void WillAppear(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override;
    void WillDisappear(const std::string& action, const std::string& context,
                       const nlohmann::json& payload, const std::string& device) override;
    void ApplicationDidLaunch(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& device) override;
    void ApplicationDidTerminate(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload, const std::string& device) override;
    void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
    void DeviceDidDisconnect(const std::string& device) override;
    void SendToPlugin(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& device) override;
    void PropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload,
                                    const std::string& device) override;
    void DialRotate(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override;
    void DialDown(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;
    void DialUp(const std::string& action, const std::string& context,
                const nlohmann::json& payload, const std::string& device) override;
    void TouchTap(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;

private:
    using SharedShot = std::shared_ptr<Shot>;
    /// A multishot key's five records; element k describes layer k+1.
    using MultiShotLayers = std::array<SharedShot, 5>;
    using SharedBridge = std::shared_ptr<VorlaneBridge>;
    /// Proof that the caller holds mRegistryMutex, for the operations that need it held
    /// across several steps.
    using RegistryHold = std::lock_guard<std::mutex>;

    /// Broadcasting, recording and auto-live, as read together from Vorlane.
    struct ToggleStates {
        bool broadcasting = false;
        bool recording = false;
        bool autoLive = false;
    };

    // Link lifecycle and polling (VorlanePluginLink.cpp).
    /// Body of the link thread: wait for Vorlane, poll it until it is lost, wait again,
    /// until a terminate stops the thread.
    void LinkThreadMain();
    /// Asks mBridge until Vorlane answers; false when a terminate ended the wait.
    bool WaitForVorlane();
    /// Marks the link ready and initialises mBridge.
    void Link();
    /// Polls until Vorlane is lost (then returns true) or a terminate stops the thread.
    bool PollUntilLost();
    /// One guarded polling cycle; false when Vorlane has gone.
    bool PollingCycle(const SharedBridge& ownBridge);
    /// Vorlane stopped answering: log it, show every key as unknown, drop the connections.
    void LoseLink(const SharedBridge& ownBridge);
    /// True while no terminate asked the link thread to stop.
    bool KeepPolling() const { return mPollingActive; }
    /// Reads the three toggle states from `bridge`, whole or not at all: nothing when a
    /// terminate cut the reads short. Caller holds mBridgeMutex.
    std::optional<ToggleStates> ReadToggleStates(VorlaneBridge& bridge);
    void ApplyToggleStates(const RegistryHold&, const ToggleStates& states);
    /// Presses that changed what keys show so far; see mKeyStateChanges.
    std::uint64_t KeyStateChanges();
    void RepaintToggleKeys(const RegistryHold&);
    void RepaintShotKeys(const RegistryHold&);
    void ClearShotStates(const RegistryHold&);
    void RefreshShotStates(const RegistryHold&);

    // Key handling (VorlanePluginKeys.cpp).
    void MarkShotSelected(const RegistryHold&, std::uint8_t layer, std::int8_t index,
                          const std::string& context);

    // Toggle keys (VorlanePluginToggles.cpp).
    void PressToggle(const std::string& action, const std::string& context);
    /// The key went up: a stop that waited for the hold is off.
    void ReleaseToggle(const std::string& context);
    /// The key left the screen: a stop that waited for its hold is off.
    void ForgetHold(const RegistryHold&, const std::string& context);
    /// The hold time is up and the key is still down: stop now.
    void FinishHold(const std::string& action, const std::string& context);
    void StoreTogglePress(const std::string& action, const std::string& context,
                          const nlohmann::json& settings);

    // Layer dials (VorlanePluginDials.cpp).
    void DialAppeared(const std::string& context, const nlohmann::json& payload);
    void DialSettings(const std::string& context, const nlohmann::json& settings);
    void DialDisappeared(const std::string& context);
    /// Gives the dial its layer's shots from the catalogue and the link's state.
    void FillDial(const RegistryHold&, LayerDial& dial);
    /// Sends the dial what changed on its strip.
    void PaintDial(const RegistryHold&, const std::string& context, LayerDial& dial);
    /// Every dial from the catalogue, then painted; after a polling cycle or a lost link.
    void RefreshDials(const RegistryHold&);
    void RepaintDials(const RegistryHold&);
    /// No turn for a while: back to the preview shot.
    void RestDial(const std::string& context);
    /// SwitchLayer, GetShotIDByIndex(index + 1), SetActiveShot as one locked group;
    /// false when the bridge is gone.
    bool ActivateShot(std::uint8_t layer, std::int8_t index);

    // Shot catalogue queries and name resolution (VorlanePluginCatalogue.cpp).
    bool RefreshShotCatalogue(const SharedBridge& bridge);
    /// Whether the key's shot exists, from the catalogue and the link; callers record the
    /// answer in the key's `mapped`.
    bool ShotExists(const Shot& shot) const;
    bool IsShotInPreview(std::uint8_t layer, std::uint8_t index) const;
    bool IsShotLive(std::uint8_t layer, std::uint8_t index) const;
    void ResolveShotByName(const std::string& context, Shot& shot);
    void ResolveMultiShotByName(const std::string& context, const MultiShotLayers& shots);

    // Pictures and titles.
    std::string ShotImage(const Shot& shot) const;
    /// The toggle's on or off picture while Vorlane's states are known; otherwise the
    /// empty image, which shows the action's neutral picture.
    std::string ToggleImage(const std::string& action, bool on) const;

    /// Log lines; a line that cannot be sent is lost, never an error on the link thread.
    void LogQuietly(const std::string& message) noexcept;

    /// The host commands; outlives the plugin.
    ESDHostCommands& mHost;
    /// Makes mBridge and the polling thread's own bridge.
    BridgeFactory mMakeBridge;
    const Options mOptions;
    /// Shot keys by context; records are updated in place and never removed.
    std::map<std::string, SharedShot> mShotActions;
    /// Multishot keys by context; element k describes layer k+1.
    std::map<std::string, MultiShotLayers> mMultiShotActions;
    std::atomic<bool> mIsRecording{false};
    std::atomic<bool> mIsBroadcasting{false};
    std::atomic<bool> mIsAutoLive{false};
    /// The three toggle states were read from Vorlane since the link came up.
    std::atomic<bool> mToggleStatesKnown{false};
    /// Toggle keys that are on screen.
    std::set<std::string> mBroadcastActions;
    std::set<std::string> mRecordActions;
    std::set<std::string> mAutoLiveActions;
    /// The plugin's own bridge while a launch is in force.
    SharedBridge mBridge;
    /// All key pictures.
    const ButtonImageSet mImages;
    /// What every key was last sent, so only changes go out.
    KeyPainter mPainter;
    /// The thread that waits for Vorlane and polls it.
    PollingThread mPollingThread;
    std::atomic<bool> mPollingActive{false};
    std::atomic<bool> mVorlaneReady{false};
    std::atomic<bool> mStopRequested{false};
    /// Vorlane was found at least once since the last launch.
    std::atomic<bool> mLinkedSinceLaunch{false};
    /// The shot catalogue with its own lock.
    ShotCatalogue mCatalogue;
    BridgeMutex mBridgeMutex;
    /// Guards the registries, the toggle sets, every Shot record they hold, and
    /// mKeyStateChanges.
    std::mutex mRegistryMutex;
    /// Counts the key presses that changed what keys show. A polling cycle notes it before
    /// it reads Vorlane and applies what it read only if no press came since: a press that
    /// came meanwhile knows more than the read, and its keys keep what it painted until
    /// the next cycle.
    std::uint64_t mKeyStateChanges = 0;
    /// Layer dials by context, while on screen; guarded by mRegistryMutex.
    std::map<std::string, LayerDial> mLayerDials;
    /// What each toggle key's press does, by context; guarded by mRegistryMutex.
    std::map<std::string, TogglePress> mTogglePresses;
    /// Toggle keys held down for a stop that has not happened yet; guarded by
    /// mRegistryMutex.
    std::set<std::string> mHeldToggles;
    /// Held keys that act after a while, dials that go back to rest. Stopped first in the
    /// destructor, since its calls use every member above.
    DeferredCalls mDeferred;
};
