#include "Deck.h"

#include "HostEvents.h"
#include "PageMessages.h"

namespace {

/// The application whose start and end the plugin hears of; empty: none.
std::string MonitoredApplication(const PluginManifest& manifest) {
    // Only the first entry counts: a manifest listing A and B yields A. The empty test comes first
    // because front() of an empty vector is undefined.
    return manifest.monitoredApplications.empty() ? "" : manifest.monitoredApplications.front();
}

}  // namespace

Deck::Deck(PluginManifest pluginManifest, std::string profilePath, Profile profile, Hooks hooks)
    : manifest(std::move(pluginManifest)),
      log(std::move(hooks.logLine)),
      plugin(manifest, log),
      keys(std::move(profile), std::move(profilePath), manifest, log),
      vorlane(MonitoredApplication(manifest), log, plugin),
      dialFrames(keys, std::move(hooks.frameLater)),
      pluginCommands(keys, plugin, log, dialFrames),
      sleep(keys, plugin, pluginCommands, log, std::move(hooks.wakeLater)),
      inspectorMessages(keys, plugin, log),
      pageRequests(manifest, keys, plugin, log,
                   {std::move(hooks.startVorlane), std::move(hooks.stopVorlane)}, sleep) {}

void Deck::SetPort(std::uint16_t listeningPort) {
    port = listeningPort;
}

void Deck::PluginLaunching(const std::string& instanceUuid, int processId) {
    plugin.Launching(instanceUuid, processId);
}

bool Deck::AcceptsPluginRegistration(const std::string& uuid) const {
    return plugin.AcceptsRegistration(uuid);
}

Outbox Deck::PluginRegistered(const std::string& uuid) {
    Outbox outbox;
    plugin.Registered(outbox, uuid, keys.Model());
    for (const PlacedKey* key : keys.PlacedKeys()) {
        plugin.SendKeyEvent(outbox, "willAppear", *key);
    }
    vorlane.GreetPlugin(outbox);
    plugin.Changed(outbox);
    return outbox;
}

Outbox Deck::PluginDisconnected(const std::string& uuid) {
    Outbox outbox;
    // False leaves the Outbox without a `Changed`, so the late close of an earlier instance does
    // not present the current plugin as changed.
    if (plugin.Disconnected(outbox, uuid)) {
        plugin.Changed(outbox);
    }
    return outbox;
}

Outbox Deck::PluginExited(int exitCode, int restartDelayMs, bool restarting) {
    Outbox outbox;
    plugin.Exited(outbox, exitCode, restartDelayMs, restarting);
    plugin.Changed(outbox);
    return outbox;
}

Outbox Deck::FromPlugin(const std::string& text) {
    // A held message yields an empty Outbox now and does not reach the command handler on this
    // call.
    if (sleep.Hold(text)) return {};
    return pluginCommands.Receive(text);
}

Outbox Deck::Wake() {
    Outbox outbox;
    sleep.Wake(outbox);
    return outbox;
}

Outbox Deck::Frame() {
    Outbox outbox;
    dialFrames.Send(outbox);
    return outbox;
}

bool Deck::HasKey(const std::string& context) const {
    return keys.Find(context) != nullptr;
}

Outbox Deck::InspectorOpened(const std::string& context) {
    return inspectorMessages.Opened(context);
}

Outbox Deck::InspectorClosed(const std::string& context) {
    return inspectorMessages.Closed(context);
}

Outbox Deck::FromInspector(const std::string& context, const std::string& text) {
    return inspectorMessages.Receive(context, text);
}

std::string Deck::PluginInfo() const {
    return host_events::Info(manifest, keys.Model()).dump();
}

nlohmann::json Deck::PageSnapshot() const {
    nlohmann::json devices = nlohmann::json::array();
    for (const DeviceModel& model : DeviceModels()) {
        devices.push_back({{"id", model.id},
                           {"name", model.name},
                           {"columns", model.columns},
                           {"rows", model.rows},
                           {"dials", model.dials}});
    }
    return {
        {"type", "hello"},
        {"deck", {{"columns", keys.Columns()}, {"rows", keys.Rows()}, {"device", keys.Device()}}},
        {"devices", devices},
        {"dials", keys.DialViews()},
        {"port", port},
        {"profile", keys.ProfilePath()},
        {"plugin", plugin.View()},
        {"actions", page_messages::Actions(manifest)},
        {"keys", keys.Views()},
        {"asleep", sleep.Asleep()},
        {"log", log.Lines()},
        {"vorlane", vorlane.View()},
        {"inspector",
         {{"registerEvent", host_events::kInspectorRegisterEvent},
          {"info", host_events::Info(manifest, keys.Model())}}}};
}

Outbox Deck::FromPage(const std::string& text) {
    return pageRequests.Receive(text);
}

Outbox Deck::VorlaneObserved(const VorlaneView& view) {
    Outbox outbox;
    vorlane.Observed(outbox, view);
    return outbox;
}

Outbox Deck::Log(const std::string& source, const std::string& text) {
    Outbox outbox;
    log.Add(outbox, source, text);
    return outbox;
}
