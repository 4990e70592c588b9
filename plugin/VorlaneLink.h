#pragma once

#include <atomic>
#include <memory>

#include "CatalogueWatch.h"
#include "Mutex.h"
#include "PluginServices.h"
#include "PressLedger.h"

class VorlaneBridge;

/// The link thread's work: waits for Vorlane, links, polls it once a second and waits again
/// when it stops answering, until a terminate stops the thread. A cycle reads only what the
/// keys and dials on screen show (CatalogueWatch), into the catalogue; then every part takes
/// what the read found, except the states a press changed since the read of their layer
/// began, and paints what changed.
///
/// Errors: the bridge never throws after construction. What can still throw on the link
/// thread (a bridge constructor, a lock, a text that cannot be sent) is caught at the cycle
/// boundary, logged with "ERROR: " and the cycle skipped, so nothing raised there ends the
/// process or the thread.
class VorlaneLink {
public:
    explicit VorlaneLink(PluginServices& services);

    VorlaneLink(const VorlaneLink&) = delete;
    VorlaneLink& operator=(const VorlaneLink&) = delete;

    /// The body of the link thread.
    void Run();
    /// After a wake, the next cycle closes both bridges' connections first, so that it
    /// reaches Vorlane afresh, and links again to a Vorlane that restarted while the
    /// computer slept instead of failing on the connection it left dead.
    void ReconnectAfterWake() { mReconnectAfterWake = true; }
    /// The link ended (lost, or a terminate): settings pages waiting for names get what the
    /// link found before it ended.
    void ServeWaitingPages() EXCLUDES(mServices.registry);
    /// Every key and dial shows that Vorlane is not linked.
    void PaintUnlinked() EXCLUDES(mServices.registry);

private:
    using SharedBridge = std::shared_ptr<VorlaneBridge>;

    /// Asks the plugin's bridge until Vorlane answers; false when a terminate ended the wait.
    bool WaitForVorlane();
    /// Marks the link ready (unless a terminate came first) and initialises the bridge.
    void Link();
    /// Polls until Vorlane is lost (then returns true) or a terminate stops the thread.
    bool PollUntilLost();
    /// One guarded polling cycle; false when Vorlane has gone. Sets `again` when it had to
    /// withhold a state a press changed meanwhile, so the next read starts at once.
    bool PollingCycle(const SharedBridge& ownBridge, bool& again);
    /// Vorlane stopped answering: log it, show every key as unknown, drop the connections.
    void LoseLink(const SharedBridge& ownBridge);
    /// What the keys and dials on screen, and the settings pages and dials waiting for whole
    /// layers, need of Vorlane's shots.
    CatalogueWatch WatchedShots(Mutex& registry) const REQUIRES(registry);
    /// Nothing on screen shows a state of Vorlane: a cycle only checks that it is there.
    bool NothingShown(Mutex& registry) const REQUIRES(registry);
    /// Before each cycle: the reconnection a wake asked for.
    void ReconnectIfWoken(const SharedBridge& ownBridge);
    PressLedger::Mark LedgerNow() EXCLUDES(mServices.registry);

    PluginServices& mServices;
    /// A wake asked the link thread to reach Vorlane afresh.
    std::atomic<bool> mReconnectAfterWake{false};
    /// The log said once that Vorlane lists more shots than keys can select; link thread.
    bool mToldTooManyShots = false;
};
