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
#include "CatalogueWatch.h"
#include "DeferredCalls.h"
#include "ESDBasePlugin.h"
#include "KeyPainter.h"
#include "LayerDial.h"
#include "PollingThread.h"
#include "PressLedger.h"
#include "PressQueue.h"
#include "Shot.h"
#include "ShotCatalogue.h"
#include "TogglePress.h"

class ESDHostCommands;
class VorlaneBridge;

/// The production control plugin: six key actions and a dial that drive Vorlane and show its
/// state.
///
/// Four threads use it. The event thread calls the ESDBasePlugin operations one at a time;
/// it never calls Vorlane and never waits for the bridge lock: it stamps every event when
/// it reads it and hands every input that acts on Vorlane (a key press of any kind, a dial
/// push, a tap on the strip) to the press path (PressQueue). The press thread carries the
/// presses out one at a time in the order they arrived; every press gives up at its first
/// failed call, and a press whose first call cannot start within the allowed wait of its
/// arrival is dropped with the host's alert. The deferred-call thread (DeferredCalls) ends
/// holds and rests dials; a finished hold's stop goes to the press path like a press.
/// The link thread, started by "applicationDidLaunch", waits for Vorlane, then polls it
/// once a second: it rebuilds the shot catalogue, recomputes every key's state and
/// repaints what changed, withholding only the states a press changed since its read
/// began. When Vorlane stops answering it shows the keys as unknown and waits for Vorlane
/// again, until "applicationDidTerminate" stops it. All threads send through the host
/// commands, which queue and never block, and never while the bridge lock is held.
///
/// Locks, always taken in this order when more than one is held:
///   mRegistryMutex  - the key registries, every Shot record's fields, the toggle sets,
///                     the press ledger, the keys on screen, the holds;
///   the catalogue's own lock (inside mCatalogue), held only around one query or the swap
///                     of a finished read, never while Vorlane is called;
///   mBridgeMutex    - the calls that read or change Vorlane's state, made through a
///                     HeldBridge; presses go before the link thread;
///   the painter's lock (inside mPainter), held only around one send.
/// The press queue's own lock is never held with another, and nothing is submitted to it
/// while mRegistryMutex is held. The link state and the toggle flags are atomics read
/// without a lock.
class VorlanePlugin : public ESDBasePlugin {
public:
    /// Makes one bridge to Vorlane; may throw when the bridge cannot be built.
    using BridgeFactory = std::function<std::shared_ptr<VorlaneBridge>()>;

    struct Options {
        /// Between two polling cycles, and between two checks while waiting for Vorlane.
        std::chrono::milliseconds pollInterval{1000};
        /// A press whose Vorlane calls cannot start within this time after it arrived is
        /// dropped (the key shows the host's alert).
        std::chrono::milliseconds allowedPressWait{1000};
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
    void SystemDidWakeUp() override;
    void DialRotate(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override;
    void DialDown(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;
    void DialUp(const std::string& action, const std::string& context,
                const nlohmann::json& payload, const std::string& device) override;
    void TouchTap(const std::string& action, const std::string& context,
                  const nlohmann::json& payload, const std::string& device) override;

    /// Waits until every press queued so far has been carried out or dropped.
    void WaitForPresses() { mPresses.WaitUntilIdle(); }

    /// The log line of a press whose call Vorlane did not answer within the call time-out:
    /// it may have acted, so the keys are read again at once instead of showing an alert.
    static constexpr const char* kNoAnswerInTime =
        "Key press: Vorlane did not answer in time; reading its state again";

private:
    using SharedShot = std::shared_ptr<Shot>;
    /// A multishot key's five records; element k describes layer k+1.
    using MultiShotLayers = std::array<SharedShot, 5>;
    using SharedBridge = std::shared_ptr<VorlaneBridge>;
    /// Proof that the caller holds mRegistryMutex, for the operations that need it held
    /// across several steps.
    using RegistryHold = std::lock_guard<std::mutex>;

    /// Where the link to Vorlane stands; one value, so its parts cannot disagree.
    enum class LinkState {
        Detached,  ///< no launch in force
        Waiting,   ///< launched, Vorlane not found (yet, or again after a loss)
        Linked,    ///< Vorlane answers; presses are served
        Stopping,  ///< a terminate (or the plugin's end) is stopping the link thread
    };
    /// How one press's calls ended.
    enum class PressOutcome { Done, NotListed, Failed };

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
    /// Marks the link ready (unless a terminate came first) and initialises the bridge.
    void Link();
    /// Moves the link state from `from` to `to`; false when it was not `from`.
    bool MoveLinkState(LinkState from, LinkState to);
    bool Linked() const { return mLinkState == LinkState::Linked; }
    /// Polls until Vorlane is lost (then returns true) or a terminate stops the thread.
    bool PollUntilLost();
    /// One guarded polling cycle; false when Vorlane has gone. Sets `again` when it had to
    /// withhold a state a press changed meanwhile, so the next read starts at once.
    bool PollingCycle(const SharedBridge& ownBridge, bool& again);
    /// What the keys and dials on screen, and the settings pages waiting for names, need
    /// of Vorlane's shots.
    CatalogueWatch WatchedShots(const RegistryHold&) const;
    /// Nothing on screen shows a state of Vorlane: a cycle only checks that it is there.
    bool NothingShown(const RegistryHold&) const;
    /// Sends the settings pages (action, context) what the last read found of the names.
    void SendNameLists(const std::vector<std::pair<std::string, std::string>>& pages);
    /// The message that gives a settings page every shot name the catalogue holds.
    nlohmann::json NameListMessage() const;
    /// Vorlane stopped answering: log it, show every key as unknown, drop the connections.
    void LoseLink(const SharedBridge& ownBridge);
    /// True while no terminate asked the link thread to stop.
    bool KeepPolling() const {
        const LinkState state = mLinkState;
        return state == LinkState::Waiting || state == LinkState::Linked;
    }
    /// Reads the three toggle states, whole or not at all: nothing when a terminate cut
    /// the reads short.
    std::optional<ToggleStates> ReadToggleStates(HeldBridge& held);
    void ApplyToggleStates(const RegistryHold&, const ToggleStates& states);
    PressLedger::Mark LedgerNow();
    void RepaintToggleKeys(const RegistryHold&);
    void RepaintShotKeys(const RegistryHold&);
    void ClearShotStates(const RegistryHold&);
    /// Recomputes every key from the catalogue: names, mapped flags and the states of
    /// every layer, except the preview and live flags of a layer that a press changed
    /// since `layerMarks` (one mark per layer, taken as the read of that layer began).
    /// True when it withheld anything.
    bool RefreshShotStates(const RegistryHold&,
                           const std::array<PressLedger::Mark, kLayerCount>& layerMarks);

    // Presses (VorlanePluginKeys.cpp), handed over on the event thread, carried out on the
    // press thread.
    using Press = PressQueue::Press;
    using Clock = PressQueue::Clock;
    /// How a press ended, for its report.
    struct CallsEnded {
        PressOutcome outcome = PressOutcome::Failed;
        /// A call that changes Vorlane took the whole call time-out: Vorlane may have acted
        /// all the same.
        bool noAnswer = false;
        /// Some call took the whole call time-out.
        bool readUnanswered = false;
    };
    /// Why a press whose read went unanswered did nothing.
    static constexpr const char* kNoAnswerToRead = "Vorlane did not answer in time";
    void CarryOutPress(const Press& press);
    /// The latest time a press's first call may start.
    Clock::time_point FirstCallDeadline(const Press& press) const {
        return press.arrived + mOptions.allowedPressWait;
    }
    /// A press that waited too long: it never reaches Vorlane.
    void DropLatePress(const Press& press);
    /// A press beyond the queue's bound.
    void RefuseFloodedPress(const Press& press);
    /// The key shows the host's alert, and the log says why.
    void RefusePress(const std::string& context, const std::string& why);
    /// A press that failed: the alert, or, when a call was not answered in time, a log line
    /// and a read of Vorlane's state at once, since Vorlane may have acted.
    void ReportFailedPress(const std::string& context, bool noAnswer, const std::string& why);
    void PressGo(const Press& press);
    void PressShot(const Press& press);
    void PressMultiShot(const Press& press);
    /// VorlanePluginDials.cpp: puts the shot the strip showed into preview, if it is still
    /// on the dial's layer.
    void PressDialPush(const Press& press);
    /// VorlanePluginToggles.cpp: what a press does follows the key's TogglePress.
    void PressToggle(const Press& press);
    /// VorlanePluginToggles.cpp: the stop of a hold that lasted the whole hold time.
    void StopAfterHold(const Press& press);
    /// Selects the layer and puts the shot on it in preview: by name when `name` is not
    /// empty (the key's own shot wherever it sits now), else at `index`. Gives up at the
    /// first call that fails. `index` is set to the position of the shot that went on
    /// (-1 when the catalogue does not know it), `shotId` to its identifier.
    PressOutcome ActivateShot(HeldBridge& held, std::uint8_t layer, std::int8_t& index,
                              const std::string& name, std::int32_t& shotId);
    void MarkShotSelected(const RegistryHold&, std::uint8_t layer, std::int8_t index,
                          std::int32_t shotId, const std::string& context);

    // Toggle keys' settings and holds (VorlanePluginToggles.cpp). A hold is measured on
    // the arrival times of the key's events: a stop happens only when the key was down
    // for the whole hold time by those times.
    /// The key went down or up (event thread), at `at`.
    void NoteToggleDown(const std::string& action, const std::string& context,
                        Clock::time_point at);
    void ReleaseToggle(const std::string& context, Clock::time_point at);
    /// The key says for a moment that it must be held.
    void ScheduleHoldNotice(const std::string& context);
    /// Shows or clears the key's hold title, and remembers which keys show it.
    void ShowHoldTitle(const RegistryHold&, const std::string& context, bool shown);
    /// The key left the screen: a stop that waited for its hold is off.
    void ForgetHold(const RegistryHold&, const std::string& context);
    /// The hold time of the press that went down at `down` is up (deferred-call thread):
    /// hands the stop to the press path if the key is still down.
    void FinishHold(const std::string& action, const std::string& context, Clock::time_point down);
    /// The key pressed at `down` was down for the whole hold time, by the arrival times.
    bool HeldThrough(const RegistryHold&, const std::string& context, Clock::time_point down) const;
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
    /// Every dial from the catalogue, then painted, after a polling cycle: a dial whose layer
    /// a press changed since `layerMarks` keeps what the press gave it until the next read.
    void RefreshDials(const RegistryHold&,
                      const std::array<PressLedger::Mark, kLayerCount>& layerMarks);
    void RepaintDials(const RegistryHold&);
    /// No turn for a while: back to the preview shot.
    void RestDial(const std::string& context);

    // Shot catalogue queries and name resolution (VorlanePluginCatalogue.cpp).
    /// Whether the key's shot exists, from the catalogue and the link; callers record the
    /// answer in the key's `mapped`.
    bool ShotExists(const Shot& shot) const;
    /// The layer (1..5) lists its Clear Layer shot: it is enabled, as far as the catalogue
    /// knows.
    bool ClearLayerListed(int layer) const;
    bool IsShotInPreview(std::uint8_t layer, std::uint8_t index) const;
    bool IsShotLive(std::uint8_t layer, std::uint8_t index) const;
    /// False when the catalogue has not asked Vorlane for the name yet: the key stays as
    /// it was until a read has.
    bool ResolveShotByName(const std::string& context, Shot& shot);
    void ResolveMultiShotByName(const std::string& context, const MultiShotLayers& shots);

    // Tally of go and multishot keys (VorlanePluginTally.cpp).
    /// Paints every go key lit while some layer's preview differs from what is live, and
    /// every multishot key green while all its shots are in preview, red while all are
    /// live; plain otherwise; and the action's own picture, which says that the state is
    /// unknown, while Vorlane is not linked.
    void RepaintTallyKeys(const RegistryHold&);
    std::string MultiShotTallyImage(const MultiShotLayers& shots) const;
    /// Keeps the catalogue in step with a press that put the shot `shotId` (at `index` of
    /// `layer`, -1 when not known) into preview, or with a go, until the next read.
    void NoteShotSelected(std::uint8_t layer, std::int8_t index, std::int32_t shotId);
    void NoteTaken();

    // Waking from sleep and devices plugged in again (VorlanePluginWake.cpp).
    /// Remembers which device shows a key, from its willAppear until its willDisappear.
    void NoteKeyShown(const std::string& context, const std::string& device);
    void NoteKeyHidden(const std::string& context);
    /// Sends every key on screen (only those of `device`, when given) its picture and
    /// title again, whatever the plugin believes they show.
    void RepaintShownKeys(const RegistryHold&, const std::optional<std::string>& device);
    /// Link thread, before each cycle: after a wake, closes both bridges' connections, so
    /// that the cycle reaches Vorlane afresh, and links again to a Vorlane that restarted
    /// while the computer slept instead of failing on the connection it left dead.
    void ReconnectAfterWake(const SharedBridge& ownBridge);

    // Pictures and titles.
    std::string ShotImage(const Shot& shot) const;
    /// The one place a shot key's title comes from. A key that follows a position shows the
    /// name of the shot Vorlane lists there while linked, so it follows when the list
    /// changes; otherwise (and for a position that holds no shot) the title comes from the
    /// key's settings alone.
    std::string ShotKeyTitle(const Shot& shot) const;
    /// Sends every shot key its title, when it changed.
    void RepaintShotTitles(const RegistryHold&);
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
    /// Keys on screen, by context: the device that shows each.
    std::map<std::string, std::string> mShownKeys;
    /// A wake asked the link thread to reach Vorlane afresh.
    std::atomic<bool> mReconnectAfterWake{false};
    /// Toggle keys that are on screen.
    std::set<std::string> mBroadcastActions;
    std::set<std::string> mRecordActions;
    std::set<std::string> mAutoLiveActions;
    /// Go keys that are on screen.
    std::set<std::string> mGoActions;
    /// All key pictures.
    const ButtonImageSet mImages;
    /// What every key was last sent, so only changes go out.
    KeyPainter mPainter;
    /// The thread that waits for Vorlane and polls it.
    PollingThread mPollingThread;
    std::atomic<LinkState> mLinkState{LinkState::Detached};
    /// The shot catalogue with its own lock.
    ShotCatalogue mCatalogue;
    /// The bridge lock and the plugin's own bridge while a launch is in force.
    BridgeMutex mBridgeMutex;
    /// Guards the registries, the toggle sets, every Shot record they hold, and mLedger.
    std::mutex mRegistryMutex;
    /// Which states presses changed, for the polling cycles that read meanwhile.
    PressLedger mLedger;
    /// Layers whose every shot the next read must read, for a dial that starts to browse or
    /// a settings page; guarded by mRegistryMutex.
    std::array<bool, kLayerCount> mWholeLayerWanted{};
    /// Settings pages (action, context) waiting for the list of names; guarded by
    /// mRegistryMutex.
    std::vector<std::pair<std::string, std::string>> mNameListsWanted;
    /// The log said once that Vorlane lists more shots than keys can select; link thread.
    bool mToldTooManyShots = false;
    /// Layer dials by context, while on screen; guarded by mRegistryMutex.
    std::map<std::string, LayerDial> mLayerDials;
    /// What each toggle key's press does, by context; guarded by mRegistryMutex.
    std::map<std::string, TogglePress> mTogglePresses;
    /// When a broadcast or record key last went down, and came up since.
    struct ToggleKeyEvents {
        Clock::time_point down;
        std::optional<Clock::time_point> up;
    };
    /// Broadcast and record keys' last down and up, by context; guarded by mRegistryMutex.
    std::map<std::string, ToggleKeyEvents> mToggleKeyEvents;
    /// Toggle keys whose stop waits for the end of the hold time, with the arrival of the
    /// key-down it waits for; guarded by mRegistryMutex.
    std::map<std::string, Clock::time_point> mHeldToggles;
    /// Toggle keys that were sent the hold title and not cleared since; guarded by
    /// mRegistryMutex.
    std::set<std::string> mHoldTitles;
    /// Held keys that act after a while, dials that go back to rest. Stopped in the
    /// destructor before the presses, since its calls use every member above.
    DeferredCalls mDeferred;
    /// The one ordered way to Vorlane and the thread that carries presses out; declared
    /// last, so it stops before anything it uses goes away.
    PressQueue mPresses;
};
