/*
 * Plays a sleep in two halves joined by the asleep flag. Sleep sets it, clears the keys and asks
 * for a later wake; while it is set, Hold queues the plugin's messages within two limits; Wake
 * clears it, replays the queue and then tells the plugin. Output is appended to the caller's
 * outbox, so the order of the calls is the order of what is sent.
 */
#include "SystemSleep.h"

SystemSleep::SystemSleep(KeyPad& keyPad, PluginLink& pluginLink,
                         PluginCommandHandler& commandHandler, DeckLog& deckLog,
                         std::function<void()> wake)
    : keys(keyPad),
      plugin(pluginLink),
      pluginCommands(commandHandler),
      log(deckLog),
      wakeLater(std::move(wake)) {}

void SystemSleep::Sleep(Outbox& outbox) {
    if (asleep) return;
    asleep = true;
    for (const PlacedKey* placed : keys.PlacedKeys()) {
        PlacedKey* key = keys.Find(placed->profile.context);
        key->image.clear();
        key->title.clear();
        keys.Changed(outbox, *key);
    }
    Tell(outbox);
    log.Add(outbox, "deck",
            "Sleep: every key is blank and the plugin's messages wait until the wake.");
    if (wakeLater) wakeLater();
}

bool SystemSleep::Hold(const std::string& text) {
    if (!asleep) return false;
    // The subtraction cannot wrap, because heldBytes grows only by sizes that passed this test and
    // so stays within the maximum. A dropped message also returns true: the caller must not handle
    // it while asleep.
    if (held.size() < kMaximumHeld && text.size() <= kMaximumHeldBytes - heldBytes) {
        held.push_back(text);
        heldBytes += text.size();
    } else {
        ++dropped;
    }
    return true;
}

void SystemSleep::Wake(Outbox& outbox) {
    if (!asleep) return;
    asleep = false;
    Tell(outbox);
    // The queue is emptied and its byte count reset before any message is handled, so the next
    // sleep starts with the full allowance.
    const std::vector<std::string> waiting = std::move(held);
    held.clear();
    heldBytes = 0;
    std::string note = "Wake: " + std::to_string(waiting.size()) +
                       " message(s) from the plugin handled after the sleep";
    if (dropped != 0) {
        note += ", " + std::to_string(dropped) + " more dropped (at most " +
                std::to_string(kMaximumHeld) + " messages and " +
                std::to_string(kMaximumHeldBytes >> 20) + " MiB wait)";
    }
    dropped = 0;
    for (const std::string& text : waiting) {
        Outbox handled = pluginCommands.Receive(text);
        outbox.insert(outbox.end(), handled.begin(), handled.end());
    }
    log.Add(outbox, "deck",
            note + (plugin.Connected() ? "; sent systemDidWakeUp." : "; no plugin to tell."));
    // Goes last, so that effects of messages sent before the wake are in the outbox ahead of the
    // event.
    plugin.Send(outbox, {{"event", "systemDidWakeUp"}});
}

void SystemSleep::Tell(Outbox& outbox) const {
    outbox.push_back({Outgoing::To::Pages, "", {{"type", "sleep"}, {"asleep", asleep}}});
}
