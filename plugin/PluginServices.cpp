#include "PluginServices.h"

#include <algorithm>

#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "Endpoint.h"
#include "JsonMembers.h"
#include "SettingsFormat.h"

namespace {

/// Within this a press's pictures follow its arrival when Vorlane answers at once.
constexpr std::chrono::milliseconds kAnswerWithin{5};

}  // namespace

PluginServices::PluginServices(ESDHostCommands& hostCommands, BridgeFactory bridgeFactory,
                               ButtonImageSet pictures, PluginOptions timings)
    : host(hostCommands),
      makeBridge(std::move(bridgeFactory)),
      options(timings),
      images(std::move(pictures)),
      painter(hostCommands),
      presses(
          [this](const Press& press) {
              if (ActionPart* part = actions.Find(press.action)) part->CarryOut(press);
              // Everything this press sends is queued: the host connection may sleep, unless
              // another press waits to be carried out.
              if (!presses.Waiting()) host.StayAwakeUntil({});
          },
          [this](const Press& press) { DropLatePress(press); },
          [this](const Press& press) {
              RefusePress(press.context, std::to_string(PressQueue::kMaxWaiting) +
                                             " presses were already waiting for Vorlane");
          },
          timings.allowedPressWait) {
    bridge.SetCallTimeout(automation::CallTimeout());
}

void PluginServices::SubmitPress(Press press) {
    presses.Submit(std::move(press));
    // The host connection polls for the press's pictures instead of sleeping until they
    // wake it: a wake-up of a sleeping thread is a good part of a quick press.
    host.StayAwakeUntil(Clock::now() + kAnswerWithin);
}

void PluginServices::StopThreads() {
    linkState = LinkState::Stopping;
    deferred.Stop();
    presses.Stop();
    linkThread.Stop();
}

bool PluginServices::ShotExists(const Shot& shot) const {
    // Without a link no shot can be put on air, whatever the last link's catalogue says.
    if (!Linked()) return false;
    if (shot.FollowsName()) {
        // A layer's Clear Layer shot is there while the layer is; any other name exists
        // when name resolution last found it.
        if (const int cleared = ClearLayerNumber(shot.name)) return ClearLayerListed(cleared);
        return shot.mapped;
    }
    if (shot.index == 0) return ClearLayerListed(shot.layer);
    if (shot.index < 0) return false;
    // A layer that no read has looked at yet cannot tell: the key stays as it was until one
    // has (a key that appears or gets settings makes the link thread read at once).
    return catalogue.Lists(shot.layer, static_cast<std::uint8_t>(shot.index)).value_or(shot.mapped);
}

bool PluginServices::ClearLayerListed(int layer) const {
    if (!IsLayer(layer)) return false;
    // Every enabled layer lists its Clear Layer shot first; a disabled one lists nothing,
    // so none of its shots can be taken. A layer no read has looked at yet counts as there.
    return catalogue.Lists(static_cast<std::uint8_t>(layer), 0).value_or(true);
}

bool PluginServices::IsShotInPreview(std::uint8_t layer, std::uint8_t index) const {
    return Linked() && catalogue.IsInPreview(layer, index);
}

bool PluginServices::IsShotLive(std::uint8_t layer, std::uint8_t index) const {
    return Linked() && catalogue.IsLive(layer, index);
}

void PluginServices::RefusePress(const std::string& context, const std::string& why) {
    try {
        host.ShowAlert(context);
    } catch (...) {
        // An alert that cannot be sent is lost like any command; the log line still goes.
    }
    LogQuietly("Key press did nothing: " + why);
}

void PluginServices::ReportFailedPress(const std::string& context, bool noAnswer,
                                       const std::string& why) {
    if (!noAnswer) {
        RefusePress(context, why);
        return;
    }
    LogQuietly(kNoAnswerInTime);
    // The next read starts now rather than at the end of the link thread's sleep, so the
    // keys show what Vorlane did within one read.
    linkThread.Nudge();
}

void PluginServices::DropLatePress(const Press& press) {
    RefusePress(press.context, "it could not reach Vorlane within " +
                                   std::to_string(options.allowedPressWait.count()) +
                                   " ms of its arrival and was dropped");
    if (ActionPart* part = actions.Find(press.action)) part->DroppedLate(press);
}

void PluginServices::NoteSelected(Mutex& held, std::uint8_t layer, std::int8_t index,
                                  std::int32_t shotId, const std::string& context) {
    Selection selection;
    selection.layer = layer;
    selection.index = index;
    selection.shotId = shotId;
    selection.context = context;
    // Read once, so that the catalogue and every key follow the same state.
    selection.autoLive = toggles.Of(Toggle::AutoLive);
    catalogue.MarkSelected(layer, index, shotId, selection.autoLive);
    actions.MarkSelected(held, selection);
}

std::optional<ToggleStates> PluginServices::ReadToggleStates(HeldBridge& held) {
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

bool PluginServices::MayShow(const ActionPart& part, const std::string& context) {
    MutexLock lock(registry);
    const std::map<std::string, ShownKey>& keys = shown.Of(registry);
    if (keys.count(context) != 0) return true;
    const auto dials = static_cast<std::size_t>(std::count_if(
        keys.begin(), keys.end(), [](const auto& key) { return key.second.part->ServesDials(); }));
    if (keys.size() < kMaxKeysShown && (!part.ServesDials() || dials < kMaxDialsShown)) return true;
    bool& told = toldTooManyShown.Of(registry);
    if (!told) {
        told = true;
        LogQuietly("The host shows more keys than the plugin serves: at most " +
                   std::to_string(kMaxKeysShown) + " keys and " + std::to_string(kMaxDialsShown) +
                   " dials at once; the others stay blank");
    }
    return false;
}

void PluginServices::NoteShown(Mutex& held, const std::string& context, const std::string& device,
                               ActionPart& part, bool replace) {
    std::map<std::string, ShownKey>& keys = shown.Of(held);
    if (replace) {
        keys[context] = ShownKey{device, &part};
    } else {
        keys.emplace(context, ShownKey{device, &part});
    }
}

bool PluginServices::IsShown(Mutex& held, const std::string& context) const {
    return shown.Of(held).count(context) != 0;
}

void PluginServices::TakeSettingsOnAppear(ActionPart& part, bool known, const std::string& context,
                                          const nlohmann::json& payload,
                                          const std::string& device) {
    if (known || !ReadBoolMember(payload, "isInMultiAction")) {
        host.GetSettings(context);
        return;
    }
    nlohmann::json settings;
    if (ReadObjectMember(payload, "settings", settings))
        part.TakeSettings(context, settings, device);
}

void PluginServices::SendNameList(const std::string& action, const std::string& context) {
    if (Linked()) {
        {
            MutexLock lock(registry);
            requests.Of(registry).namePages.emplace_back(action, context);
        }
        // The link thread reads every name at once and sends the list.
        linkThread.Nudge();
        return;
    }
    // Without Vorlane there is nothing to read: the page gets what the last link found.
    host.SendToPropertyInspector(action, context, NameListMessage());
}

void PluginServices::SendNameLists(const std::vector<SettingsPage>& pages) {
    if (pages.empty()) return;
    const nlohmann::json message = NameListMessage();
    for (const auto& [action, context] : pages) {
        host.SendToPropertyInspector(action, context, message);
    }
}

nlohmann::json PluginServices::NameListMessage() const {
    nlohmann::json message;
    message["names"] = catalogue.Names();
    // Shots beyond the positions a key can select are left out; the page says how many.
    const std::size_t leftOut = catalogue.ShotsLeftOut();
    if (leftOut > 0) message["namesLeftOut"] = leftOut;
    return message;
}

void PluginServices::LogQuietly(const std::string& message) noexcept {
    try {
        host.LogMessage(message);
    } catch (...) {
        // A line that cannot be sent is lost; the thread that sends it must carry on.
    }
}

PressScope::PressScope(PluginServices& services, unsigned layers, bool toggles)
    : mLock(services.registry) {
    PressLedger& ledger = services.ledger.Of(services.registry);
    for (std::uint8_t layer = 1; layer <= kLayerCount; ++layer) {
        if ((layers >> LayerSlot(layer)) & 1U) ledger.Layer(layer);
    }
    if (toggles) ledger.Toggles();
}
