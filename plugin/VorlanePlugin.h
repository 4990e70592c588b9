#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ButtonImageSet.h"
#include "ESDBasePlugin.h"
#include "PollingThread.h"
#include "Shot.h"
#include "ShotEntry.h"

class VorlaneBridge;

/// The production control plugin: six key actions that drive Vorlane and show its state.
///
/// Two threads use it. The event thread calls the ESDBasePlugin operations one at a time.
/// The polling thread, started by "applicationDidLaunch", first waits for Vorlane (so the
/// event thread never blocks on an absent Vorlane), then once a second rebuilds the shot
/// catalogue, recomputes every key's state and repaints the keys. Both send through the
/// one connection manager.
///
/// Locks, always taken in this order when more than one is held:
///   mRegistryMutex  - the key registries, every Shot record's fields, the toggle sets;
///   mCatalogueMutex - mLayerShots, mShotsByName, mShotNames;
///   mBridgeMutex    - replacing mBridge and the calls that read or change Vorlane's state.
/// The lifecycle and toggle flags are atomics read without a lock.
class VorlanePlugin : public ESDBasePlugin {
public:
    VorlanePlugin();
    /// Stops and joins the polling thread before any member goes away.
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

private:
    using ShotHandle = std::shared_ptr<Shot>;
    using MultiShotHandles = std::array<ShotHandle, 5>;
    using BridgeHandle = std::shared_ptr<VorlaneBridge>;

    // Link lifecycle and polling (VorlanePluginLink.cpp).
    /// Body of the polling thread: the launch wait, then the polling cycles.
    void LinkThreadMain();
    /// Asks mBridge until Vorlane answers; false when a terminate ended the wait.
    bool WaitForVorlane();
    void PollingLoop();
    /// One guarded polling cycle; false when Vorlane has gone and the loop must end.
    bool PollingCycle(const BridgeHandle& ownBridge);
    void ReadToggleStates(const BridgeHandle& bridge);
    void RepaintToggleKeys();
    void RepaintShotKeys();
    void ClearShotStates();
    void RefreshShotStates();

    // Key handling (VorlanePluginKeys.cpp).
    void MarkShotSelected(std::uint8_t layer, std::int8_t index, const std::string& context);
    void PressToggle(const std::string& action, const std::string& context);
    /// SwitchLayer, GetShotIDByIndex(index + 1), SetActiveShot as one locked group;
    /// false when the bridge is gone.
    bool ActivateShot(std::uint8_t layer, std::int8_t index);

    // Shot catalogue (VorlanePluginCatalogue.cpp).
    bool RefreshShotCatalogue(const BridgeHandle& bridge);
    bool ShotExists(Shot& shot);
    bool IsShotInPreview(std::uint8_t layer, std::uint8_t index);
    bool IsShotLive(std::uint8_t layer, std::uint8_t index);
    void ResolveShotByName(const std::string& context, Shot& shot);
    void ResolveMultiShotByName(const std::string& context, const MultiShotHandles& shots);
    /// The catalogue entry a name resolves to: the earliest catalogued one. Caller holds
    /// mCatalogueMutex.
    const ShotEntry* FindShotByName(const std::string& name) const;

    // Pictures and titles.
    std::string ShotImage(const Shot& shot) const;
    std::string ToggleImage(const std::string& action, bool on) const;

    // Sends that tolerate a plugin not yet linked to a connection manager.
    void SendImage(const std::string& image, const std::string& context);
    void SendTitle(const std::string& title, const std::string& context);
    void SendSettings(const nlohmann::json& settings, const std::string& context);
    void SendLog(const std::string& message);
    /// SendLog for the polling thread, where a line that cannot be sent must not
    /// end the thread.
    void LogQuietly(const std::string& message) noexcept;

    /// Shot keys by context; records are updated in place and never removed.
    std::map<std::string, ShotHandle> mShotActions;
    /// Multishot keys by context; element k describes layer k+1.
    std::map<std::string, MultiShotHandles> mMultiShotActions;
    std::atomic<bool> mIsRecording{false};
    std::atomic<bool> mIsBroadcasting{false};
    std::atomic<bool> mIsAutoLive{false};
    /// Toggle keys that are on screen.
    std::set<std::string> mBroadcastActions;
    std::set<std::string> mRecordActions;
    std::set<std::string> mAutoLiveActions;
    /// The plugin's own bridge while a launch is in force.
    BridgeHandle mBridge;
    /// All key pictures.
    ButtonImageSet mImages;
    /// The thread that waits for Vorlane and then polls it.
    PollingThread mPollingThread;
    std::atomic<bool> mPollingActive{false};
    std::atomic<bool> mVorlaneReady{false};
    std::atomic<bool> mStopRequested{false};
    /// The shot catalogue: layer L is element L-1, each list in position order.
    std::array<std::vector<ShotEntry>, 5> mLayerShots;
    std::unordered_multimap<std::string, ShotEntry> mShotsByName;
    /// Every catalogued name in catalogue order, for the settings pages.
    std::vector<std::string> mShotNames;
    std::mutex mCatalogueMutex;
    std::mutex mBridgeMutex;
    /// Guards the registries, the toggle sets and every Shot record they hold.
    std::mutex mRegistryMutex;
    /// Set by the polling thread when a terminate ended its wait before Vorlane was found.
    std::atomic<bool> mLaunchWaitCancelled{false};
};
