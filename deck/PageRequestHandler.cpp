/*
 * Parses a deck page's text, finds its "type" in the route table and runs the matching operation,
 * which collects the resulting messages in one outbox that Receive returns. The thin operations
 * read what they need from the request and hand over to PlaceKey, RemoveKey, MoveKey and PressKey,
 * which work on positions alone. These keep the slots in KeyPad, the saved profile, the plugin and
 * the pages in step, so the order of their calls matters: the plugin hears that a key disappears
 * while its old data still stands, and that one appears after the new state is saved.
 */
#include "PageRequestHandler.h"

#include <tuple>

#include "HostEvents.h"
#include "IncomingMessage.h"
#include "JsonMembers.h"

// The flag says whether column and row are required. Handlers with false get 0 for both when the
// page names none, so they must not use them.
const PageRequestHandler::Route PageRequestHandler::kRoutes[] = {
    {"place", true, &PageRequestHandler::Place},
    {"settings", true, &PageRequestHandler::Settings},
    {"remove", true, &PageRequestHandler::Remove},
    {"move", true, &PageRequestHandler::Move},
    {"keyDown", true, &PageRequestHandler::KeyDown},
    {"keyUp", true, &PageRequestHandler::KeyUp},
    {"startVorlane", false, &PageRequestHandler::StartVorlane},
    {"stopVorlane", false, &PageRequestHandler::StopVorlane},
    {"sleepAndWake", false, &PageRequestHandler::SleepAndWake},
};

PageRequestHandler::PageRequestHandler(const PluginManifest& pluginManifest, KeyPad& keyPad,
                                       PluginLink& pluginLink, DeckLog& deckLog,
                                       VorlaneControl vorlaneControl, SystemSleep& systemSleep)
    : manifest(pluginManifest),
      keys(keyPad),
      plugin(pluginLink),
      log(deckLog),
      vorlane(std::move(vorlaneControl)),
      sleep(systemSleep) {}

Outbox PageRequestHandler::Receive(const std::string& text) {
    Outbox outbox;
    auto message = ParseMessageObject(text);
    if (!message) {
        return outbox;
    }
    const std::string type = ReadStringMember(*message, "type", "");
    auto column = ReadIndexMember(*message, "column", Profile::kColumns);
    auto row = ReadIndexMember(*message, "row", Profile::kRows);
    for (const Route& route : kRoutes) {
        if (type == route.type) {
            // Both parts of the position must be present: a "keyDown" with a column but no row is
            // dropped, while "stopVorlane" runs without either.
            if (!route.atKey || (column && row)) {
                (this->*route.call)(outbox, {*message, column.value_or(0), row.value_or(0)});
            }
            break;
        }
    }
    return outbox;
}

void PageRequestHandler::Place(Outbox& outbox, const Request& request) {
    // Settings come along when the page puts back a key it removed or replaced.
    auto settings = request.message.find("settings");
    // Settings that are missing or not a JSON object become an empty object, so a key's settings
    // start out as an object.
    PlaceKey(outbox, request.column, request.row, ReadStringMember(request.message, "action", ""),
             settings != request.message.end() && settings->is_object() ? *settings
                                                                        : nlohmann::json::object());
}

// The page sets a key's settings only to undo a change made on its settings
// page. It names the key it means, so a key that was replaced meanwhile keeps
// its own settings.
void PageRequestHandler::Settings(Outbox& outbox, const Request& request) {
    auto& key = keys.KeyAt(request.column, request.row);
    auto settings = request.message.find("settings");
    if (!key || key->profile.context != ReadStringMember(request.message, "context", "") ||
        settings == request.message.end() || !settings->is_object()) {
        return;
    }
    // True only when the settings differed. The plugin and the key's open settings pages are then
    // both told, since neither made this change and would otherwise keep showing or using the old
    // values.
    if (keys.StoreSettings(outbox, *key, *settings)) {
        plugin.Send(outbox, host_events::KeyEvent("didReceiveSettings", key->profile, key->state));
        outbox.push_back({Outgoing::To::Inspectors, key->profile.context,
                          host_events::KeyEvent("didReceiveSettings", key->profile, key->state)});
    }
}

void PageRequestHandler::Remove(Outbox& outbox, const Request& request) {
    RemoveKey(outbox, request.column, request.row);
}

void PageRequestHandler::Move(Outbox& outbox, const Request& request) {
    auto toColumn = ReadIndexMember(request.message, "toColumn", Profile::kColumns);
    auto toRow = ReadIndexMember(request.message, "toRow", Profile::kRows);
    // The destination is checked here because Receive only checked the source position.
    if (toColumn && toRow) {
        MoveKey(outbox, request.column, request.row, *toColumn, *toRow);
    }
}

void PageRequestHandler::KeyDown(Outbox& outbox, const Request& request) {
    PressKey(outbox, request.column, request.row, true);
}

void PageRequestHandler::KeyUp(Outbox& outbox, const Request& request) {
    PressKey(outbox, request.column, request.row, false);
}

void PageRequestHandler::StartVorlane(Outbox&, const Request&) {
    // Calling an empty std::function throws, so a control that was not supplied turns the request
    // into a no-op.
    if (vorlane.start) vorlane.start();
}

void PageRequestHandler::StopVorlane(Outbox&, const Request&) {
    if (vorlane.stop) vorlane.stop();
}

void PageRequestHandler::SleepAndWake(Outbox& outbox, const Request&) {
    sleep.Sleep(outbox);
}

void PageRequestHandler::PlaceKey(Outbox& outbox, int column, int row, const std::string& action,
                                  const nlohmann::json& settings) {
    // Checked before anything is removed, so a request for an unknown action leaves the present
    // key untouched.
    if (manifest.FindAction(action) == nullptr) {
        log.Add(outbox, "deck", "The plugin offers no action \"" + action + "\".");
        return;
    }
    // The old key goes through the full removal, so the plugin gets its willDisappear before the
    // new key's willAppear. This destroys the old PlacedKey, so `action` and `settings` must not
    // refer into it.
    if (keys.KeyAt(column, row)) {
        RemoveKey(outbox, column, row);
    }
    PlacedKey key;
    key.profile.column = column;
    key.profile.row = row;
    key.profile.action = action;
    // A new context even when the same action is placed again, so a message naming the replaced
    // key does not reach this one.
    key.profile.context = host_events::NewIdentifier();
    key.profile.settings = settings;
    auto& placed = keys.KeyAt(column, row);
    placed = std::move(key);
    keys.Save(outbox);
    plugin.SendKeyEvent(outbox, "willAppear", *placed);
    keys.Changed(outbox, *placed);
}

void PageRequestHandler::RemoveKey(Outbox& outbox, int column, int row) {
    auto& key = keys.KeyAt(column, row);
    if (!key) {
        return;
    }
    // Must come before the reset, as the event is built from the key.
    plugin.SendKeyEvent(outbox, "willDisappear", *key);
    key.reset();
    keys.Save(outbox);
    keys.Cleared(outbox, column, row);
}

void PageRequestHandler::MoveKey(Outbox& outbox, int fromColumn, int fromRow, int toColumn,
                                 int toRow) {
    // Moving a key onto itself or from an empty position does nothing: no events and no save.
    if ((fromColumn == toColumn && fromRow == toRow) || !keys.KeyAt(fromColumn, fromRow)) {
        return;
    }
    auto& from = keys.KeyAt(fromColumn, fromRow);
    auto& to = keys.KeyAt(toColumn, toRow);
    // A key that moves leaves the screen and appears at its new place, as on
    // the device; a key already there swaps places with it.
    for (auto* key : {&from, &to}) {
        // Sent before the swap, while each key's profile still holds the position it is leaving.
        if (*key) {
            plugin.SendKeyEvent(outbox, "willDisappear", **key);
        }
    }
    // Swaps the slots' contents, so an empty destination simply leaves the source empty. `from`
    // and `to` go on naming the positions, not the keys, and a pointer to a key taken earlier may
    // now show the other one.
    std::swap(from, to);
    for (auto [key, column, row] :
         {std::tuple{&from, fromColumn, fromRow}, std::tuple{&to, toColumn, toRow}}) {
        if (*key) {
            (*key)->profile.column = column;
            (*key)->profile.row = row;
        }
    }
    // Saved only after the coordinates are rewritten: on loading, KeyPad puts each key where its
    // own column and row say, so stale ones would undo the move.
    keys.Save(outbox);
    // Moving a key from column 0, row 0 to an empty column 2, row 1 first clears 0,0 on the pages,
    // then announces and shows the key at 2,1. With both positions taken, each key appears at its
    // new place.
    for (auto [key, column, row] :
         {std::tuple{&from, fromColumn, fromRow}, std::tuple{&to, toColumn, toRow}}) {
        if (*key) {
            plugin.SendKeyEvent(outbox, "willAppear", **key);
            keys.Changed(outbox, **key);
        } else {
            keys.Cleared(outbox, column, row);
        }
    }
}

void PageRequestHandler::PressKey(Outbox& outbox, int column, int row, bool down) {
    const auto& key = keys.KeyAt(column, row);
    if (!key || manifest.FindAction(key->profile.action) == nullptr) {
        return;
    }
    if (!plugin.Connected()) {
        // Logged for the press only; otherwise one push of a key would leave two lines, one for
        // down and one for up.
        if (down) {
            log.Add(outbox, "deck",
                    "The plugin is not connected; the key press was not delivered.");
        }
        return;
    }
    plugin.SendKeyEvent(outbox, down ? "keyDown" : "keyUp", *key);
}
