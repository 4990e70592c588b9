/*
 * Tracks one plugin process through launch, registration, disconnection and exit, and gates what
 * is sent to it. Launching names the instance that may register, Registered opens the gate that
 * Send checks, and Disconnected closes it. Process and connection are tracked apart, so an exit
 * does not itself mark the connection closed. Status changes reach the pages only when Changed is
 * called.
 */
#include "PluginLink.h"

#include "HostEvents.h"
#include "KeyPad.h"
#include "PageMessages.h"

PluginLink::PluginLink(const PluginManifest& pluginManifest, DeckLog& deckLog)
    : manifest(pluginManifest), log(deckLog), flood(kMessagesPerSecond) {}

void PluginLink::Launching(const std::string& uuid, int launchedProcessId) {
    instanceUuid = uuid;
    processId = launchedProcessId;
    running = true;
    status = "starting";
    detail.clear();
}

// The last condition refuses a second registration while the same instance is already connected;
// Disconnected clears that name again.
bool PluginLink::AcceptsRegistration(const std::string& uuid) const {
    return running && !instanceUuid.empty() && uuid == instanceUuid && connectedInstance != uuid;
}

void PluginLink::Registered(Outbox& outbox, const std::string& uuid, const DeviceModel& model) {
    connectedInstance = uuid;
    // Must be set before the greeting below, because Send drops messages while this is false.
    connected = true;
    flood.Reset();
    status = "running";
    detail.clear();
    log.Add(outbox, "deck", "The plugin registered (pid " + std::to_string(processId) + ").");
    Send(outbox, host_events::DeviceDidConnect(model));
}

bool PluginLink::Disconnected(Outbox& outbox, const std::string& uuid) {
    // If instance B has registered and the close of A's connection arrives late, A does not match
    // and B stays connected.
    if (!connected || uuid != connectedInstance) {
        return false;
    }
    connectedInstance.clear();
    connected = false;
    log.Add(outbox, "deck", "The plugin's connection closed.");
    return true;
}

void PluginLink::Exited(Outbox& outbox, int exitCode, int delayMs, bool restarting) {
    // Its process identifier may soon belong to another program.
    running = false;
    restartDelayMs = delayMs;
    // Codes above 128 are read as 128 plus a signal number: 137 gives signal 9, while 128 itself
    // is still an exit code.
    std::string how = exitCode > 128 ? "was ended by signal " + std::to_string(exitCode - 128)
                                     : "exited with code " + std::to_string(exitCode);
    if (restarting) {
        ++restarts;
        status = "restarting";
        detail = "The plugin " + how + "; restarting it in " + std::to_string(delayMs) + " ms.";
    } else {
        status = "stopped";
        detail = "The plugin " + how + ".";
    }
    log.Add(outbox, "deck", detail);
}

void PluginLink::NoteMessage(Outbox& outbox) {
    if (flood.Note(FloodWatch::Clock::now())) {
        log.Add(outbox, "deck",
                "WARNING: the plugin is flooding the deck with more than " +
                    std::to_string(kMessagesPerSecond) +
                    " messages a second; keys and log may lag behind.");
    }
}

// A message sent while disconnected is dropped, not kept for the next connection.
void PluginLink::Send(Outbox& outbox, nlohmann::json message) {
    if (connected) {
        outbox.push_back({Outgoing::To::Plugin, "", std::move(message)});
    }
}

void PluginLink::SendKeyEvent(Outbox& outbox, const std::string& event, const PlacedKey& key) {
    // FindAction gives null for an action the manifest does not list, and the event is then
    // skipped.
    if (manifest.FindAction(key.profile.action) != nullptr) {
        Send(outbox, host_events::KeyEvent(event, key.profile, key.state));
    }
}

nlohmann::json PluginLink::View() const {
    return {{"uuid", manifest.uuid},
            {"name", manifest.name},
            {"version", manifest.version},
            {"author", manifest.author},
            {"icon", manifest.icon},
            {"status", status},
            {"detail", detail},
            {"pid", processId},
            {"connected", connected},
            {"restarts", restarts},
            {"restartDelayMs", restartDelayMs}};
}

void PluginLink::Changed(Outbox& outbox) const {
    outbox.push_back({Outgoing::To::Pages, "", page_messages::Plugin(View())});
}
