/*
 * Runs a real Deck inside the test process and sorts what it returns by receiver. The filters keep
 * the order of the Outbox, and the log and event helpers build on them. The deck's hooks only
 * record or count, so nothing is launched and no timer runs. A test that needs plugin traffic
 * calls ConnectPlugin first, then feeds messages in and reads the returned Outbox.
 */
#include "InProcessDeck.h"

#include <gtest/gtest.h>

#include "HostEvents.h"

std::vector<nlohmann::json> ToPlugin(const Outbox& outbox) {
    std::vector<nlohmann::json> messages;
    for (const auto& outgoing : outbox) {
        if (outgoing.to == Outgoing::To::Plugin) messages.push_back(outgoing.message);
    }
    return messages;
}

std::vector<nlohmann::json> ToInspectors(const Outbox& outbox, const std::string& context) {
    std::vector<nlohmann::json> messages;
    for (const auto& outgoing : outbox) {
        if (outgoing.to == Outgoing::To::Inspectors && outgoing.context == context) {
            messages.push_back(outgoing.message);
        }
    }
    return messages;
}

std::vector<nlohmann::json> ToPages(const Outbox& outbox, const std::string& type) {
    std::vector<nlohmann::json> messages;
    for (const auto& outgoing : outbox) {
        // An empty `type` lets every page message through; otherwise a message without a "type"
        // counts as "" and is left out.
        if (outgoing.to == Outgoing::To::Pages &&
            (type.empty() || outgoing.message.value("type", "") == type)) {
            messages.push_back(outgoing.message);
        }
    }
    return messages;
}

std::vector<std::string> LogTexts(const Outbox& outbox) {
    std::vector<std::string> texts;
    for (const auto& message : ToPages(outbox, "log")) {
        texts.push_back(message["line"]["text"].get<std::string>());
    }
    return texts;
}

std::vector<std::string> PluginEvents(const Outbox& outbox) {
    std::vector<std::string> events;
    for (const auto& message : ToPlugin(outbox)) {
        // A message without an "event" still adds an empty entry, so positions match those of
        // ToPlugin.
        events.push_back(message.value("event", ""));
    }
    return events;
}

PluginManifest EchoManifest() {
    return LoadPluginManifest(EchoPluginFolder());
}

// `folder` is declared before `profilePath` in the class, so it exists when the path is built from
// it.
InProcessDeck::InProcessDeck(const std::string& profileText)
    : profilePath(folder / "profile.json") {
    Profile profile;
    if (!profileText.empty()) profile = ParseProfile(profileText);
    Deck::Hooks hooks;
    // The hooks capture `this`, so the object must stay where it was built. `deck` is the last
    // member and is destroyed first, while the counters still exist.
    hooks.logLine = [this](const std::string& line) { printed.push_back(line); };
    hooks.startVorlane = [this] { ++vorlaneStarts; };
    hooks.stopVorlane = [this] { ++vorlaneStops; };
    // Nothing calls the deck back after these two; the test has to do so itself, as
    // FromPluginThenFrame does with Frame.
    hooks.wakeLater = [this] { ++wakesAsked; };
    hooks.frameLater = [this] { ++framesAsked; };
    deck = std::make_unique<Deck>(EchoManifest(), profilePath, std::move(profile), hooks);
}

Outbox InProcessDeck::ConnectPlugin(int processId) {
    const std::string uuid = host_events::NewIdentifier();
    // The deck is told of the identifier before it is asked to accept it, and each call uses a new
    // one.
    deck->PluginLaunching(uuid, processId);
    EXPECT_TRUE(deck->AcceptsPluginRegistration(uuid));
    return deck->PluginRegistered(uuid);
}

std::string InProcessDeck::Place(int column, int row, const std::string& action,
                                 const nlohmann::json& settings) {
    const Outbox outbox = FromPage({{"type", "place"},
                                    {"column", column},
                                    {"row", row},
                                    {"action", action},
                                    {"settings", settings}});
    const auto keys = ToPages(outbox, "key");
    if (keys.empty()) {
        // Reported as a failure without ending the test; the return keeps back() from being called
        // on an empty list.
        ADD_FAILURE() << "placing " << action << " at " << column << "," << row
                      << " changed no key";
        return "";
    }
    return keys.back()["key"]["context"].get<std::string>();
}

Profile InProcessDeck::SavedProfile() const {
    // Read from disk on each call, so it shows what the deck has saved, not what it holds in
    // memory.
    return LoadProfile(profilePath).profile;
}
