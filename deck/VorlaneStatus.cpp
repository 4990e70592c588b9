/*
 * Compares each look at Vorlane with the one before and passes on only what changed. Observed
 * stores the new view, then writes to the log, the plugin and the pages as needed. GreetPlugin and
 * View answer from that stored view, so they reflect the latest look.
 */
#include "VorlaneStatus.h"

#include "HostEvents.h"
#include "PageMessages.h"

namespace {

/// Whether a layer of `state` lost shots to the bounds it was read within.
bool LeftOutShots(const nlohmann::json& state) {
    if (!state.is_object() || !state.contains("layers") || !state["layers"].is_array()) {
        return false;
    }
    for (const auto& layer : state["layers"]) {
        if (layer.is_object() && layer.value("shotsLeftOut", 0) > 0) return true;
    }
    return false;
}

}  // namespace

VorlaneStatus::VorlaneStatus(std::string monitoredApplication, DeckLog& deckLog,
                             PluginLink& pluginLink)
    : application(std::move(monitoredApplication)), log(deckLog), plugin(pluginLink) {}

void VorlaneStatus::Observed(Outbox& outbox, const VorlaneView& view) {
    // Both comparisons need the previous view, so they come before last is overwritten. The seen
    // flag makes the first look count as a change even when it finds no answer, which equals the
    // initial value of last.
    const bool changedAnswering = view.answering != last.answering || !seen;
    const bool changedState = view.state != last.state;
    const bool wasSeen = seen;
    seen = true;
    last = view;
    if (changedAnswering) {
        if (view.answering) {
            log.Add(outbox, "deck", "Vorlane answers.");
        } else if (wasSeen) {
            log.Add(outbox, "deck", "Vorlane stopped answering.");
        } else {
            log.Add(outbox, "deck", "Vorlane is not running.");
        }
        // Like the host, which reports the monitored application starting and
        // ending; a plugin that monitors nothing hears nothing.
        if (!application.empty() && (view.answering || wasSeen)) {
            plugin.Send(outbox,
                        host_events::ApplicationEvent(
                            view.answering ? "applicationDidLaunch" : "applicationDidTerminate",
                            application));
        }
    }
    // Logged once in this object's lifetime; the flag is not reset when Vorlane stops and starts
    // again.
    if (!toldShotsLeftOut && LeftOutShots(view.state)) {
        toldShotsLeftOut = true;
        log.Add(outbox, "deck",
                "Vorlane lists more shots than the deck shows: its panel shows the first 128 of "
                "a layer.");
    }
    // View() reads last, which already holds the new look. An unchanged look sends the pages
    // nothing.
    if (changedAnswering || changedState) {
        outbox.push_back({Outgoing::To::Pages, "", page_messages::Vorlane(View())});
    }
}

// Observed reports a launch only when the answer changes, so a plugin registering later would not
// hear of it without this. Before the first look last.answering is false and nothing is sent.
void VorlaneStatus::GreetPlugin(Outbox& outbox) {
    if (last.answering && !application.empty()) {
        plugin.Send(outbox, host_events::ApplicationEvent("applicationDidLaunch", application));
    }
}

nlohmann::json VorlaneStatus::View() const {
    return {{"answering", last.answering},
            {"state", last.state},
            {"application", application},
            {"seen", seen}};
}
