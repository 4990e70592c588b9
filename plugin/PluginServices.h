#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ActionTable.h"
#include "BridgeMutex.h"
#include "ButtonImageSet.h"
#include "DeferredCalls.h"
#include "Guarded.h"
#include "KeyPainter.h"
#include "Layers.h"
#include "Mutex.h"
#include "PollingThread.h"
#include "PressLedger.h"
#include "PressQueue.h"
#include "Shot.h"
#include "ShotCatalogue.h"
#include "Toggle.h"

class ESDHostCommands;
class VorlaneBridge;

/// Where the link to Vorlane stands; one value, so its parts cannot disagree.
enum class LinkState {
    Detached,  ///< no launch in force
    Waiting,   ///< launched, Vorlane not found (yet, or again after a loss)
    Linked,    ///< Vorlane answers; presses are served
    Stopping,  ///< a terminate (or the plugin's end) is stopping the link thread
};

/// The plugin's timings; tests shorten them.
struct PluginOptions {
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

/// A key or dial on screen: the device that shows it and the part that serves it.
struct ShownKey {
    std::string device;
    ActionPart* part = nullptr;
};

/// A settings page waiting for the list of shot names: its action and context.
using SettingsPage = std::pair<std::string, std::string>;

/// What the next read must read besides what the keys and dials on screen show.
struct ReadRequests {
    /// Layers whose every shot the next read must read, for a dial that starts to browse;
    /// layer L is element L-1.
    std::array<bool, kLayerCount> wholeLayers{};
    /// Settings pages waiting for the list of names; the next read reads every layer whole.
    std::vector<SettingsPage> namePages;
};

/// What every part of the plugin works with: the host and the painter, the pictures, what is
/// known of Vorlane (the catalogue, the link's state, the toggles' states), the bridge lock,
/// the registry with the press ledger and the keys on screen, the action table, and the
/// press path with the threads that serve it. VorlanePlugin owns one and hands it to every
/// part; its threads are stopped by StopThreads before any part goes away.
///
/// Locks, in the one order in which they are ever nested:
///   registry                  - every part's records (Guarded), the press ledger, the keys on
///                               screen and the read requests below;
///   the bridge lock (bridge)  - the calls that read or change Vorlane's state, made through
///                               a HeldBridge; presses go before the link thread;
///   the catalogue's own lock  - held only around one query or the swap of a finished read;
///   the painter's own lock    - held only around one send, which only queues.
/// The registry and the bridge lock are never held together: a press lets go of the bridge
/// before it takes the registry to note and paint what it did, and the link thread reads
/// Vorlane without the registry, so neither waits for the other's Vorlane calls or paints.
/// No host command is sent while the bridge lock is held. The locks of the press queue, the
/// deferred calls and the link thread's sleep may be taken with the registry held, and are
/// held only inside their own calls; nothing is submitted to the press queue with the registry
/// held, since a press found too late there is reported at once, which may take the registry.
/// The registry is not taken again while held: the analysis reports a function that does,
/// and a call with it held to one of the functions below that take it (EXCLUDES). The link
/// state and the toggles' states are atomics, read without a lock.
class PluginServices {
public:
    /// Makes one bridge to Vorlane; may throw when the bridge cannot be built.
    using BridgeFactory = std::function<std::shared_ptr<VorlaneBridge>()>;
    using Press = PressQueue::Press;
    using Clock = PressQueue::Clock;

    /// The log line of a press whose call Vorlane did not answer within the call time-out:
    /// it may have acted, so the keys are read again at once instead of showing an alert.
    static constexpr const char* kNoAnswerInTime =
        "Key press: Vorlane did not answer in time; reading its state again";
    /// Why a press whose read went unanswered did nothing: a read changes nothing in
    /// Vorlane, so the press shows the host's alert.
    static constexpr const char* kNoAnswerToRead = "Vorlane did not answer in time";

    /// Sends every command through `host`, which must outlive this object. The press thread
    /// and the deferred-call thread start here; a press is carried out by the part that the
    /// action table names for it.
    PluginServices(ESDHostCommands& host, BridgeFactory makeBridge, ButtonImageSet images,
                   PluginOptions options);
    PluginServices(const PluginServices&) = delete;
    PluginServices& operator=(const PluginServices&) = delete;

    /// Stops the link thread, the deferred calls and the press thread, waiting for what each
    /// is doing: afterwards no thread calls a part.
    void StopThreads();

    // The link's state.
    bool Linked() const { return linkState == LinkState::Linked; }
    /// True while no terminate asked the link thread to stop.
    bool KeepPolling() const {
        const LinkState state = linkState;
        return state == LinkState::Waiting || state == LinkState::Linked;
    }
    /// Moves the link state from `from` to `to`; false when it was not `from`.
    bool MoveLinkState(LinkState from, LinkState to) {
        return linkState.compare_exchange_strong(from, to);
    }

    // What Vorlane lists, from the catalogue, without a call to Vorlane.
    /// Whether the shot of a record exists; callers note the answer in the record's `mapped`.
    bool ShotExists(const Shot& shot) const;
    /// The layer (1..5) lists its Clear Layer shot: it is enabled, as far as the catalogue
    /// knows.
    bool ClearLayerListed(int layer) const;
    bool IsShotInPreview(std::uint8_t layer, std::uint8_t index) const;
    bool IsShotLive(std::uint8_t layer, std::uint8_t index) const;

    // The press path.
    /// Hands a press to the press path and keeps the host connection awake for its answer.
    void SubmitPress(Press press);
    /// The latest time a press's first call may start.
    Clock::time_point FirstCallDeadline(const Press& press) const {
        return press.arrived + options.allowedPressWait;
    }
    /// The key shows the host's alert, and the log says why.
    void RefusePress(const std::string& context, const std::string& why);
    /// A press that failed: the alert, or, when a call was not answered in time, a log line
    /// and a read of Vorlane's state at once, since Vorlane may have acted.
    void ReportFailedPress(const std::string& context, bool noAnswer, const std::string& why);
    /// A press that waited too long: it never reaches Vorlane.
    void DropLatePress(const Press& press);
    /// A press put the shot `shotId` (at `index` of `layer`, -1 when not known) into preview
    /// from the key or dial `context`: the catalogue and every part follow it until the next
    /// read.
    void NoteSelected(Mutex& held, std::uint8_t layer, std::int8_t index, std::int32_t shotId,
                      const std::string& context) REQUIRES(held);
    /// Reads the three toggle states, whole or not at all: nothing when a terminate cut the
    /// reads short.
    std::optional<ToggleStates> ReadToggleStates(HeldBridge& held);

    // Keys and dials on screen.
    /// The most keys (dials among them) and the most dials on screen at once that the plugin
    /// serves: more than sixteen devices of the largest kind show. Each costs memory and work
    /// in every polling cycle, so a host that shows more is refused the rest, which stay
    /// blank, with one log line.
    static constexpr std::size_t kMaxKeysShown = 1024;
    static constexpr std::size_t kMaxDialsShown = 128;
    /// Whether the key or dial `context` of `part` may be on screen: it is already, or fewer
    /// than kMaxKeysShown keys (kMaxDialsShown dials, for a dial) are. Logs the first refusal.
    bool MayShow(const ActionPart& part, const std::string& context) EXCLUDES(registry);
    /// `context` is on screen on `device`, served by `part`; a key already noted keeps its
    /// entry unless `replace`.
    void NoteShown(Mutex& held, const std::string& context, const std::string& device,
                   ActionPart& part, bool replace) REQUIRES(held);
    bool IsShown(Mutex& held, const std::string& context) const REQUIRES(held);

    /// A shot or multishot key appeared: one inside a multi-action carries its settings in
    /// the event, and only one that the part does not know yet (`known`) takes them from
    /// there; every other one asks the host for its settings.
    void TakeSettingsOnAppear(ActionPart& part, bool known, const std::string& context,
                              const nlohmann::json& payload, const std::string& device);

    // Settings pages.
    /// The page (action, context) gets the list of shot names: read whole for it at once
    /// while Vorlane is linked, else what the last link found.
    void SendNameList(const std::string& action, const std::string& context) EXCLUDES(registry);
    /// Sends the pages what the last read found of the names.
    void SendNameLists(const std::vector<SettingsPage>& pages);
    /// The message that gives a settings page every shot name the catalogue holds.
    nlohmann::json NameListMessage() const;

    /// Log lines; a line that cannot be sent is lost, never an error on a thread of the plugin.
    void LogQuietly(const std::string& message) noexcept;

    /// The host commands; outlives this object.
    ESDHostCommands& host;
    /// Makes the plugin's bridge and the link thread's own.
    const BridgeFactory makeBridge;
    const PluginOptions options;
    /// All key pictures.
    const ButtonImageSet images;
    /// What every key was last sent, so only changes go out.
    KeyPainter painter;
    /// What is known of Vorlane's shots, with its own lock.
    ShotCatalogue catalogue;
    /// The bridge lock and the plugin's own bridge while a launch is in force.
    BridgeMutex bridge;
    /// The registry: the lock over the records of every part and the members below.
    /// Everything it guards is Guarded, reached with the registry held: a part's own records
    /// and these are the same to the check, whichever part holds the lock.
    Mutex registry;
    /// Which states presses changed, for the reads that ran meanwhile.
    Guarded<PressLedger> ledger{registry};
    /// Keys and dials on screen, by context.
    Guarded<std::map<std::string, ShownKey>> shown{registry};
    /// What the next read must read for settings pages and dials besides the keys on screen.
    Guarded<ReadRequests> requests{registry};
    /// The log said once that the host shows more keys or dials than the plugin serves.
    Guarded<bool> toldTooManyShown{registry};
    std::atomic<LinkState> linkState{LinkState::Detached};
    /// Broadcasting, recording and auto-live, as the keys show them.
    KnownToggleStates toggles;
    /// The part of every action; filled before the first event.
    ActionTable actions;
    /// The thread that waits for Vorlane and polls it.
    PollingThread linkThread;
    /// Held keys that act after a while, dials that go back to rest.
    DeferredCalls deferred;
    /// The one ordered way to Vorlane and the thread that carries presses out; declared last,
    /// so it stops before anything it uses goes away.
    PressQueue presses;
};

/// What one press changed, held for as long as it notes and paints it: takes the registry
/// and records the press in the ledger in one step, so no press can change what keys show
/// without the link thread learning of it.
class SCOPED_CAPABILITY PressScope {
public:
    /// `layers`: bit L-1 for each layer L whose preview or live the press changed.
    PressScope(PluginServices& services, unsigned layers, bool toggles) ACQUIRE(services.registry);
    ~PressScope() RELEASE() = default;

    PressScope(const PressScope&) = delete;
    PressScope& operator=(const PressScope&) = delete;

    static constexpr unsigned kAllLayers = (1U << kLayerCount) - 1;
    static unsigned LayerBit(std::uint8_t layer) {
        return IsLayer(layer) ? 1U << LayerSlot(layer) : 0U;
    }

private:
    MutexLock mLock;
};
