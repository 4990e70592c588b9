#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "Outbox.h"
#include "PluginLink.h"

/// What the deck knows about Vorlane from one look.
struct VorlaneView {
    bool answering = false;
    /// The simulator's own account (sim.State), null when it could not be read. Read
    /// within bounds: a layer whose shots were not all kept says how many were left out
    /// ("shotsLeftOut").
    nlohmann::json state;
};

/// What the deck last saw of Vorlane, and what a change tells the others:
/// a line in the log, the deck pages' view, and to the plugin the monitored
/// application starting or ending, as the host reports it.
class VorlaneStatus {
public:
    /// `application`: the identifier the plugin monitors; empty when it
    /// monitors none, and then the plugin hears nothing of Vorlane.
    VorlaneStatus(std::string application, DeckLog& log, PluginLink& plugin);

    void Observed(Outbox& outbox, const VorlaneView& view);
    /// A plugin that just registered hears that Vorlane runs, if it does.
    void GreetPlugin(Outbox& outbox);
    /// What the deck page shows about Vorlane.
    nlohmann::json View() const;

private:
    std::string application;
    DeckLog& log;
    PluginLink& plugin;
    VorlaneView last;
    /// False until the first look: its answer is news whatever it is.
    bool seen = false;
    /// The log said that the panel shows only some of a layer's shots.
    bool toldShotsLeftOut = false;
};
