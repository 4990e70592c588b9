#include "VorlaneLink.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ESDHostCommands.h"
#include "PluginServices.h"
#include "VorlaneBridge.h"

namespace {

constexpr const char* kLostLog = "ERROR: Vorlane not detected in running object table -- exiting";

}  // namespace

VorlaneLink::VorlaneLink(PluginServices& services) : mServices(services) {}

void VorlaneLink::Run() {
    while (WaitForVorlane()) {
        Link();
        if (!PollUntilLost()) return;
    }
}

bool VorlaneLink::WaitForVorlane() {
    const auto log = [this](const std::string& line) { mServices.host.LogMessage(line); };
    for (;;) {
        if (!mServices.KeepPolling()) {
            mServices.LogQuietly(
                "ERROR: ApplicationDidTerminate() called before we found Vorlane in running "
                "object table via COM...exiting polling loop in ApplicationDidLaunch()");
            return false;
        }
        bool found = false;
        RunGuardedCycle(
            [&] {
                // A press that passed its link check just before the link went may still
                // use this bridge; the lock keeps the two apart.
                HeldBridge held(mServices.bridge, HeldBridge::Priority::Background);
                found = held && held.IsVorlaneRunning();
                return true;
            },
            log);
        if (found && mServices.KeepPolling()) return true;
        if (!found) mServices.linkThread.SleepFor(mServices.options.pollInterval);
    }
}

void VorlaneLink::Link() {
    // A terminate that came meanwhile wins: the state is only moved from Waiting.
    if (!mServices.MoveLinkState(LinkState::Waiting, LinkState::Linked)) return;
    try {
        HeldBridge held(mServices.bridge, HeldBridge::Priority::Background);
        if (held && mServices.KeepPolling()) held.Initialize();
    } catch (...) {
        mServices.LogQuietly(
            "ERROR: Exception raised trying to initalize Vorlane binding...this shouldn't "
            "happen.");
    }
}

bool VorlaneLink::PollUntilLost() {
    mServices.LogQuietly("Starting polling thread for Vorlane");
    SharedBridge ownBridge;
    for (;;) {
        if (!mServices.KeepPolling()) {
            if (ownBridge) ownBridge->GarbageCollect();
            return false;
        }
        bool lost = false;
        bool again = false;
        RunGuardedCycle(
            [&] {
                // Created here rather than before the loop so that a bridge that cannot be
                // built is retried every cycle instead of ending the thread.
                if (!ownBridge) ownBridge = mServices.makeBridge();
                ReconnectIfWoken(ownBridge);
                lost = !PollingCycle(ownBridge, again);
                return true;
            },
            [this](const std::string& line) { mServices.host.LogMessage(line); });
        if (lost) return true;
        // A read that had to withhold what a press changed is followed by another at
        // once, so Vorlane's own changes on that layer are never more than a read late.
        if (!again) mServices.linkThread.SleepFor(mServices.options.pollInterval);
    }
}

bool VorlaneLink::PollingCycle(const SharedBridge& ownBridge, bool& again) {
    if (!ownBridge->IsVorlaneRunning()) {
        // A terminate that arrived meanwhile clears the keys itself.
        if (!mServices.KeepPolling()) return true;
        LoseLink(ownBridge);
        return false;
    }
    CatalogueWatch watch;
    // The settings pages this read serves; one that asks meanwhile waits for the next.
    std::vector<SettingsPage> namePages;
    {
        MutexLock lock(mServices.registry);
        // With nothing on screen that shows Vorlane's state, being there is all there is to
        // know: one call a cycle.
        if (NothingShown(mServices.registry)) return true;
        watch = WatchedShots(mServices.registry);
        namePages.swap(mServices.requests.Of(mServices.registry).namePages);
    }
    // Pages not served by a read that stopped are served by the next one.
    const auto keepWaiting = [&] {
        MutexLock lock(mServices.registry);
        std::vector<SettingsPage>& waiting = mServices.requests.Of(mServices.registry).namePages;
        waiting.insert(waiting.begin(), namePages.begin(), namePages.end());
    };

    bool ready = false;
    try {
        {
            HeldBridge held(mServices.bridge, HeldBridge::Priority::Background);
            if (held && mServices.KeepPolling()) held.Initialize();
        }
        HeldBridge own(mServices.bridge, ownBridge);
        if (mServices.KeepPolling()) ready = own.Initialize();
    } catch (...) {
        mServices.LogQuietly("ERROR: Hit exception trying to initialize Vorlane in polling thread");
        ready = false;
    }
    if (!ready) {
        keepWaiting();
        return true;
    }
    // A layer the read leaves alone keeps what was known of it, which no press since the
    // start of this cycle can have overtaken in the catalogue; a layer read gets its own mark.
    const PressLedger::Mark atStart = LedgerNow();
    LayerMarks layerMarks;
    layerMarks.fill(atStart);
    const bool complete = mServices.catalogue.Refresh(
        ownBridge, mServices.bridge, watch, [this] { return mServices.KeepPolling(); },
        [&](std::uint8_t layer) { layerMarks[LayerSlot(layer)] = LedgerNow(); });
    if (complete) {
        {
            MutexLock lock(mServices.registry);
            ReadRequests& requests = mServices.requests.Of(mServices.registry);
            for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
                if (watch.Of(layer).everyShot) requests.wholeLayers[LayerSlot(layer)] = false;
            }
            again = mServices.actions.TakeRead(mServices.registry, layerMarks);
            mServices.actions.PaintShots(mServices.registry);
        }
        mServices.SendNameLists(namePages);
        if (!mToldTooManyShots && mServices.catalogue.ShotsLeftOut() > 0) {
            mToldTooManyShots = true;
            mServices.LogQuietly("Vorlane lists more shots than keys can select: only the first " +
                                 std::to_string(kMaxPositions) + " of a layer are read");
        }
    } else {
        keepWaiting();
    }
    // The toggles are read whatever the catalogue read did: a shot list that cannot be
    // read whole must never leave a broadcast key showing a state Vorlane left long ago.

    const PressLedger::Mark beforeToggles = LedgerNow();
    std::optional<ToggleStates> states;
    {
        HeldBridge own(mServices.bridge, ownBridge);
        states = mServices.ReadToggleStates(own);
        // A catalogue read that stopped may have met a Vorlane that went away; the toggles'
        // neutral answers would then read as "off", which unknown is not. Applied only while
        // Vorlane still answers.
        if (!complete && states && !own.IsVorlaneRunning()) states.reset();
    }
    if (!states) return true;
    MutexLock lock(mServices.registry);
    if (mServices.ledger.Of(mServices.registry).TogglesPressedSince(beforeToggles)) {
        again = true;
    } else {
        mServices.toggles.Apply(*states);
        mServices.actions.PaintToggles(mServices.registry);
    }
    return true;
}

bool VorlaneLink::NothingShown(Mutex& registry) const {
    const ReadRequests& requests = mServices.requests.Of(registry);
    const bool namesWanted = !requests.namePages.empty() ||
                             std::any_of(requests.wholeLayers.begin(), requests.wholeLayers.end(),
                                         [](bool wanted) { return wanted; });
    return mServices.shown.Of(registry).empty() && !namesWanted;
}

CatalogueWatch VorlaneLink::WatchedShots(Mutex& registry) const {
    CatalogueWatch watch;
    mServices.actions.Watch(registry, watch);
    const ReadRequests& requests = mServices.requests.Of(registry);
    for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
        if (requests.wholeLayers[LayerSlot(layer)] || !requests.namePages.empty()) {
            watch.Of(layer).onAir = true;
            watch.Of(layer).everyShot = true;
        }
    }
    return watch;
}

void VorlaneLink::LoseLink(const SharedBridge& ownBridge) {
    // Only a link that stands can be lost; a terminate that came meanwhile wins.
    if (!mServices.MoveLinkState(LinkState::Linked, LinkState::Waiting)) return;
    mServices.LogQuietly(kLostLog);
    mServices.toggles.Forget();
    ownBridge->GarbageCollect();
    {
        // A key press that passed its link check just before the state moved may still be
        // using the plugin's bridge under this lock. The bridge itself stays: the link
        // thread waits for Vorlane with it, as after a launch.
        HeldBridge held(mServices.bridge, HeldBridge::Priority::Background);
        if (held) held.GarbageCollect();
    }
    ServeWaitingPages();
    PaintUnlinked();
}

void VorlaneLink::ServeWaitingPages() {
    std::vector<SettingsPage> namePages;
    {
        MutexLock lock(mServices.registry);
        namePages.swap(mServices.requests.Of(mServices.registry).namePages);
    }
    mServices.SendNameLists(namePages);
}

void VorlaneLink::PaintUnlinked() {
    MutexLock lock(mServices.registry);
    mServices.actions.ForgetStates(mServices.registry);
    mServices.actions.PaintShots(mServices.registry);
    mServices.actions.PaintToggles(mServices.registry);
}

void VorlaneLink::ReconnectIfWoken(const SharedBridge& ownBridge) {
    if (!mReconnectAfterWake.exchange(false)) return;
    // The next call on either bridge connects again.
    ownBridge->GarbageCollect();
    HeldBridge held(mServices.bridge, HeldBridge::Priority::Background);
    if (held) held.GarbageCollect();
}

PressLedger::Mark VorlaneLink::LedgerNow() {
    MutexLock lock(mServices.registry);
    return mServices.ledger.Of(mServices.registry).Now();
}
