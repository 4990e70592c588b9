// The link to Vorlane: launch, terminate, the link thread (wait for Vorlane, poll it once
// a second, wait again when it stops answering), and the refresh and repaint steps.
//
// Errors: the bridge never throws after construction. What can still throw on the link
// thread (a bridge constructor, a lock, a text that cannot be sent) is caught at the
// cycle boundary, logged with "ERROR: " and the cycle skipped, so nothing raised there
// ends the process or the thread.
#include <algorithm>
#include <array>
#include <exception>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

namespace {

constexpr const char* kLostLog = "ERROR: Vorlane not detected in running object table -- exiting";

}  // namespace

void VorlanePlugin::ApplicationDidLaunch(const std::string&, const std::string&,
                                         const nlohmann::json&, const std::string&) {
    mHost.LogMessage("ApplicationDidLaunch");
    // The bridge stands for as long as the launch is in force, waiting or linked, so a
    // second launch changes nothing. The slot has a lock of its own: a launch never waits
    // for a call in flight on the link thread.
    if (mBridgeMutex.PluginBridge()) {
        mHost.LogMessage(
            "ERROR: ApplicationDidLaunch() called but we've already initialized our Vorlane "
            "interface... triggering early return");
        return;
    }
    mBridgeMutex.ExchangePluginBridge(mMakeBridge());
    // The wait for Vorlane runs on the link thread, so the event thread goes on serving
    // events (a terminate among them) while Vorlane is absent.
    mLinkState = LinkState::Waiting;
    try {
        mPollingThread.Start([this] { LinkThreadMain(); });
    } catch (...) {
        // No thread, so nothing would ever use or drop this bridge: undo the launch so
        // that the next one is not refused.
        mLinkState = LinkState::Detached;
        mBridgeMutex.ExchangePluginBridge(nullptr);
        throw;
    }
}

void VorlanePlugin::ApplicationDidTerminate(const std::string&, const std::string&,
                                            const nlohmann::json&, const std::string&) {
    mHost.LogMessage("ApplicationDidTerminate");
    const LinkState before = mLinkState.exchange(LinkState::Stopping);
    // Wakes the thread's sleep at once; the thread checks the stop before every Vorlane
    // call, so this waits at most for the one call in flight.
    mPollingThread.Stop();
    mToggleStatesKnown = false;
    // Dropped from the slot without waiting for a press in flight: the bridge goes when
    // its last holder lets go, which closes its connection.
    mBridgeMutex.ExchangePluginBridge(nullptr);
    mLinkState = LinkState::Detached;
    // Settings pages waiting for a read get what the link found before it ended.
    std::vector<std::pair<std::string, std::string>> namePages;
    {
        RegistryHold registry(mRegistryMutex);
        namePages.swap(mNameListsWanted);
    }
    SendNameLists(namePages);
    if (before == LinkState::Detached) return;
    RegistryHold registry(mRegistryMutex);
    RepaintToggleKeys(registry);
    ClearShotStates(registry);
    RepaintDials(registry);
}

bool VorlanePlugin::MoveLinkState(LinkState from, LinkState to) {
    return mLinkState.compare_exchange_strong(from, to);
}

void VorlanePlugin::LinkThreadMain() {
    while (WaitForVorlane()) {
        Link();
        if (!PollUntilLost()) return;
    }
}

bool VorlanePlugin::WaitForVorlane() {
    const auto log = [this](const std::string& line) { mHost.LogMessage(line); };
    for (;;) {
        if (!KeepPolling()) {
            LogQuietly(
                "ERROR: ApplicationDidTerminate() called before we found Vorlane in running "
                "object table via COM...exiting polling loop in ApplicationDidLaunch()");
            return false;
        }
        bool found = false;
        RunGuardedCycle(
            [&] {
                // A press that passed its link check just before the link went may still
                // use this bridge; the lock keeps the two apart.
                HeldBridge held(mBridgeMutex, HeldBridge::Priority::Background);
                found = held && held.IsVorlaneRunning();
                return true;
            },
            log);
        if (found && KeepPolling()) return true;
        if (!found) mPollingThread.SleepFor(mOptions.pollInterval);
    }
}

void VorlanePlugin::Link() {
    // A terminate that came meanwhile wins: the state is only moved from Waiting.
    if (!MoveLinkState(LinkState::Waiting, LinkState::Linked)) return;
    try {
        HeldBridge held(mBridgeMutex, HeldBridge::Priority::Background);
        if (held && KeepPolling()) held.Initialize();
    } catch (...) {
        LogQuietly(
            "ERROR: Exception raised trying to initalize Vorlane binding...this shouldn't "
            "happen.");
    }
}

bool VorlanePlugin::PollUntilLost() {
    LogQuietly("Starting polling thread for Vorlane");
    SharedBridge ownBridge;
    for (;;) {
        if (!KeepPolling()) {
            if (ownBridge) ownBridge->GarbageCollect();
            return false;
        }
        bool lost = false;
        bool again = false;
        RunGuardedCycle(
            [&] {
                // Created here rather than before the loop so that a bridge that cannot be
                // built is retried every cycle instead of ending the thread.
                if (!ownBridge) ownBridge = mMakeBridge();
                ReconnectAfterWake(ownBridge);
                lost = !PollingCycle(ownBridge, again);
                return true;
            },
            [this](const std::string& line) { mHost.LogMessage(line); });
        if (lost) return true;
        // A read that had to withhold what a press changed is followed by another at
        // once, so Vorlane's own changes on that layer are never more than a read late.
        if (!again) mPollingThread.SleepFor(mOptions.pollInterval);
    }
}

bool VorlanePlugin::PollingCycle(const SharedBridge& ownBridge, bool& again) {
    if (!ownBridge->IsVorlaneRunning()) {
        // A terminate that arrived meanwhile clears the keys itself.
        if (!KeepPolling()) return true;
        LoseLink(ownBridge);
        return false;
    }
    CatalogueWatch watch;
    // The settings pages this read serves; one that asks meanwhile waits for the next.
    std::vector<std::pair<std::string, std::string>> namePages;
    {
        RegistryHold registry(mRegistryMutex);
        // With nothing on screen that shows Vorlane's state, being there is all there is to
        // know: one call a cycle.
        if (NothingShown(registry)) return true;
        watch = WatchedShots(registry);
        namePages.swap(mNameListsWanted);
    }
    // Pages not served by a read that stopped are served by the next one.
    const auto keepWaiting = [&] {
        RegistryHold registry(mRegistryMutex);
        mNameListsWanted.insert(mNameListsWanted.begin(), namePages.begin(), namePages.end());
    };

    bool ready = false;
    try {
        {
            HeldBridge held(mBridgeMutex, HeldBridge::Priority::Background);
            if (held && KeepPolling()) held.Initialize();
        }
        HeldBridge own(mBridgeMutex, ownBridge);
        if (KeepPolling()) ready = own.Initialize();
    } catch (...) {
        LogQuietly("ERROR: Hit exception trying to initialize Vorlane in polling thread");
        ready = false;
    }
    if (!ready) {
        keepWaiting();
        return true;
    }
    // A layer the read leaves alone keeps what was known of it, which no press since the
    // start of this cycle can have overtaken in the catalogue; a layer read gets its own mark.
    const PressLedger::Mark atStart = LedgerNow();
    std::array<PressLedger::Mark, kLayerCount> layerMarks;
    layerMarks.fill(atStart);
    const bool complete = mCatalogue.Refresh(
        ownBridge, mBridgeMutex, watch, [this] { return KeepPolling(); },
        [&](std::uint8_t layer) { layerMarks[LayerSlot(layer)] = LedgerNow(); });
    if (complete) {
        {
            RegistryHold registry(mRegistryMutex);
            for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
                if (watch.Of(layer).everyShot) mWholeLayerWanted[LayerSlot(layer)] = false;
            }
            again = RefreshShotStates(registry, layerMarks);
            RepaintShotKeys(registry);
            RepaintShotTitles(registry);
            RefreshDials(registry, layerMarks);
        }
        SendNameLists(namePages);
        if (!mToldTooManyShots && mCatalogue.ShotsLeftOut() > 0) {
            mToldTooManyShots = true;
            LogQuietly("Vorlane lists more shots than keys can select: only the first " +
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
        HeldBridge own(mBridgeMutex, ownBridge);
        states = ReadToggleStates(own);
        // A catalogue read that stopped may have met a Vorlane that went away; the toggles'
        // neutral answers would then read as "off", which unknown is not. Applied only while
        // Vorlane still answers.
        if (!complete && states && !own.IsVorlaneRunning()) states.reset();
    }
    if (!states) return true;
    RegistryHold registry(mRegistryMutex);
    if (mLedger.TogglesPressedSince(beforeToggles)) {
        again = true;
    } else {
        ApplyToggleStates(registry, *states);
        RepaintToggleKeys(registry);
    }
    return true;
}

bool VorlanePlugin::NothingShown(const RegistryHold&) const {
    const bool namesWanted =
        !mNameListsWanted.empty() || std::any_of(mWholeLayerWanted.begin(), mWholeLayerWanted.end(),
                                                 [](bool wanted) { return wanted; });
    return mShownKeys.empty() && mLayerDials.empty() && !namesWanted;
}

CatalogueWatch VorlanePlugin::WatchedShots(const RegistryHold&) const {
    CatalogueWatch watch;
    const auto watchShot = [&](const Shot& shot, bool onAnyLayer) {
        if (!IsLayer(shot.layer)) return;
        CatalogueWatch::Layer& layer = watch.Of(shot.layer);
        if (!shot.FollowsName()) {
            if (shot.index >= 0) layer.positions.insert(static_cast<std::uint8_t>(shot.index));
            return;
        }
        const int clearedLayer = ClearLayerNumber(shot.name);
        if (shot.name.empty()) return;
        if (clearedLayer != 0 && (onAnyLayer || clearedLayer == shot.layer)) {
            watch.Of(static_cast<std::uint8_t>(clearedLayer)).positions.insert(0);
        } else if (onAnyLayer) {
            watch.anyLayerNames.insert(shot.name);
        } else {
            layer.names.insert(shot.name);
        }
    };
    for (const auto& [context, shot] : mShotActions) {
        if (mShownKeys.count(context) != 0) watchShot(*shot, true);
    }
    for (const auto& [context, shots] : mMultiShotActions) {
        if (mShownKeys.count(context) == 0) continue;
        for (const SharedShot& shot : shots) {
            if (shot) watchShot(*shot, false);
        }
    }
    if (!mGoActions.empty()) {
        // A go key lights while some layer's preview is not what is live.
        for (CatalogueWatch::Layer& layer : watch.layers) layer.onAir = true;
    }
    for (const auto& [context, dial] : mLayerDials) {
        if (!IsLayer(dial.Layer())) continue;
        CatalogueWatch::Layer& layer = watch.Of(dial.Layer());
        layer.onAir = true;
        layer.everyName = true;
        const std::optional<std::size_t> standsOn = dial.StandsOn();
        if (standsOn && *standsOn < kMaxPositions) {
            layer.positions.insert(static_cast<std::uint8_t>(*standsOn));
        }
    }
    for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
        if (mWholeLayerWanted[LayerSlot(layer)] || !mNameListsWanted.empty()) {
            watch.Of(layer).onAir = true;
            watch.Of(layer).everyShot = true;
        }
    }
    return watch;
}

void VorlanePlugin::SendNameLists(const std::vector<std::pair<std::string, std::string>>& pages) {
    if (pages.empty()) return;
    const nlohmann::json message = NameListMessage();
    for (const auto& [action, context] : pages) {
        mHost.SendToPropertyInspector(action, context, message);
    }
}

void VorlanePlugin::LoseLink(const SharedBridge& ownBridge) {
    // Only a link that stands can be lost; a terminate that came meanwhile wins.
    if (!MoveLinkState(LinkState::Linked, LinkState::Waiting)) return;
    LogQuietly(kLostLog);
    mToggleStatesKnown = false;
    ownBridge->GarbageCollect();
    {
        // A key press that passed its link check just before the state moved may still be
        // using the plugin's bridge under this lock. The bridge itself stays: the link
        // thread waits for Vorlane with it, as after a launch.
        HeldBridge held(mBridgeMutex, HeldBridge::Priority::Background);
        if (held) held.GarbageCollect();
    }
    // Pages that were waiting for a read get what the link found before it was lost.
    std::vector<std::pair<std::string, std::string>> namePages;
    {
        RegistryHold registry(mRegistryMutex);
        namePages.swap(mNameListsWanted);
    }
    SendNameLists(namePages);
    RegistryHold registry(mRegistryMutex);
    ClearShotStates(registry);
    RepaintToggleKeys(registry);
    RepaintDials(registry);
}

std::optional<VorlanePlugin::ToggleStates> VorlanePlugin::ReadToggleStates(HeldBridge& held) {
    // Read whole or not at all: a terminate may cut the three reads short.
    ToggleStates states;
    if (!held || !KeepPolling()) return std::nullopt;
    states.broadcasting = held.IsBroadcasting();
    if (!KeepPolling()) return std::nullopt;
    states.recording = held.IsRecording();
    if (!KeepPolling()) return std::nullopt;
    states.autoLive = held.IsAutoLiveOn();
    return states;
}

void VorlanePlugin::ApplyToggleStates(const RegistryHold&, const ToggleStates& states) {
    mIsBroadcasting = states.broadcasting;
    mIsRecording = states.recording;
    mIsAutoLive = states.autoLive;
    mToggleStatesKnown = true;
}

PressLedger::Mark VorlanePlugin::LedgerNow() {
    RegistryHold registry(mRegistryMutex);
    return mLedger.Now();
}

void VorlanePlugin::RepaintToggleKeys(const RegistryHold&) {
    const std::string broadcast(action_ids::kBroadcast);
    const std::string record(action_ids::kRecord);
    const std::string autoLive(action_ids::kAutoLive);
    for (const std::string& context : mBroadcastActions) {
        mPainter.SetImage(ToggleImage(broadcast, mIsBroadcasting), context);
    }
    for (const std::string& context : mRecordActions) {
        mPainter.SetImage(ToggleImage(record, mIsRecording), context);
    }
    for (const std::string& context : mAutoLiveActions) {
        mPainter.SetImage(ToggleImage(autoLive, mIsAutoLive), context);
    }
}

void VorlanePlugin::RepaintShotKeys(const RegistryHold& registry) {
    // Painting under the registry lock keeps the frames of both threads in the order of
    // the state changes they show, so a key never ends up showing an older state.
    for (const auto& [context, shot] : mShotActions) mPainter.SetImage(ShotImage(*shot), context);
    RepaintTallyKeys(registry);
}

void VorlanePlugin::ClearShotStates(const RegistryHold& registry) {
    for (const auto& [context, shot] : mShotActions) {
        shot->mapped = false;
        shot->preview = false;
        shot->live = false;
        mPainter.SetImage(ShotImage(*shot), context);
    }
    // Without a link the shot at a position is not known: its title goes back to the
    // layer and position.
    RepaintShotTitles(registry);
    RepaintTallyKeys(registry);
}

bool VorlanePlugin::RefreshShotStates(
    const RegistryHold&, const std::array<PressLedger::Mark, kLayerCount>& layerMarks) {
    bool withheld = false;
    for (const auto& [context, record] : mShotActions) {
        Shot& shot = *record;
        // Names and mapped flags are never withheld: a press changes neither.
        if (shot.FollowsName()) ResolveShotByName(context, shot);
        const std::uint8_t layer = shot.layer;
        const auto index = static_cast<std::uint8_t>(shot.index);
        if (!ShotExists(shot)) {
            shot.mapped = false;
            shot.preview = false;
            shot.live = false;
            continue;
        }
        shot.mapped = true;
        if (IsLayer(layer) && mLedger.LayerPressedSince(layerMarks[LayerSlot(layer)], layer)) {
            // A press on this layer came after the read of the layer began: it knows more.
            withheld = true;
            continue;
        }
        shot.preview = IsShotInPreview(layer, index);
        shot.live = IsShotLive(layer, index);
    }
    for (const auto& [context, shots] : mMultiShotActions) {
        if (shots[0]->FollowsName()) {
            ResolveMultiShotByName(context, shots);
        } else {
            for (const SharedShot& shot : shots) shot->mapped = ShotExists(*shot);
        }
    }
    return withheld;
}
