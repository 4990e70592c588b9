/*
 * Turns page requests into changes of the device and its dials and into events for the plugin.
 * Receive looks the type up in kRoutes, reads the column and calls the operation found there.
 * ChooseDevice, Place and Remove change the stored state, save it and tell both plugin and pages.
 * Turning, pushing, releasing and tapping change nothing stored and leave through SendDialEvent.
 * Operations return no result; what they cause goes into the Outbox passed along.
 */
#include "DialRequestHandler.h"

#include <algorithm>

#include "HostEvents.h"
#include "IncomingMessage.h"
#include "JsonMembers.h"
#include "PageMessages.h"

namespace {

/// A turn the page reports is a few ticks; more than this is no hand on a dial.
constexpr long long kMaximumTicks = 100;

// A missing member, or one that is no boolean, counts as false; calling get<bool>() on another
// type would throw.
bool BoolMember(const nlohmann::json& message, const char* key) {
    const auto member = message.find(key);
    return member != message.end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

const DialRequestHandler::Route DialRequestHandler::kRoutes[] = {
    {"device", false, &DialRequestHandler::ChooseDevice},
    {"placeDial", true, &DialRequestHandler::Place},
    {"removeDial", true, &DialRequestHandler::Remove},
    {"dialRotate", true, &DialRequestHandler::Rotate},
    {"dialDown", true, &DialRequestHandler::Down},
    {"dialUp", true, &DialRequestHandler::Up},
    {"touchTap", true, &DialRequestHandler::Tap},
};

DialRequestHandler::DialRequestHandler(const PluginManifest& pluginManifest, KeyPad& keyPad,
                                       PluginLink& pluginLink, DeckLog& deckLog)
    : manifest(pluginManifest), keys(keyPad), plugin(pluginLink), log(deckLog) {}

bool DialRequestHandler::Receive(Outbox& outbox, const std::string& type,
                                 const nlohmann::json& message) {
    for (const Route& route : kRoutes) {
        if (type != route.type) continue;
        // The bound is the current device's dial count, so a column valid on a six-dial model is
        // refused on a four-dial one.
        const auto column = ReadIndexMember(message, "column", keys.DialCount());
        if (!route.atDial) {
            (this->*route.call)(outbox, message, 0);
        } else if (column) {
            (this->*route.call)(outbox, message, *column);
        }
        // The type was ours even if the column was missing or the operation declined, so the
        // caller need not offer the message elsewhere.
        return true;
    }
    return false;
}

void DialRequestHandler::ChooseDevice(Outbox& outbox, const nlohmann::json& message, int) {
    const std::string device = ReadStringMember(message, "device", "");
    // An unknown id changes nothing. Choosing the present device again is dropped too, so the
    // plugin sees no needless disconnect.
    if (FindDeviceModel(device) == nullptr || device == keys.Device()) {
        return;
    }
    // What leaves the screen disappears for the plugin, what comes onto it appears, as
    // when a device is unplugged and another plugged in; the plugin hears of the device
    // in between, with its new type and size.
    const std::vector<const PlacedKey*> before = keys.PlacedKeys();
    // The list before must be taken ahead of this call and the list after behind it, as PlacedKeys
    // follows the chosen device.
    keys.SetDevice(device);
    const std::vector<const PlacedKey*> after = keys.PlacedKeys();
    for (const PlacedKey* key : before) {
        // Keys are matched by address, which relies on SetDevice leaving the placed keys where
        // they are. A key found in both lists gets neither event.
        if (std::find(after.begin(), after.end(), key) == after.end()) {
            plugin.SendKeyEvent(outbox, "willDisappear", *key);
        }
    }
    plugin.Send(outbox, host_events::DeviceDidDisconnect());
    plugin.Send(outbox, host_events::DeviceDidConnect(keys.Model()));
    for (const PlacedKey* key : after) {
        if (std::find(before.begin(), before.end(), key) == before.end()) {
            plugin.SendKeyEvent(outbox, "willAppear", *key);
        }
    }
    keys.Save(outbox);
    outbox.push_back({Outgoing::To::Pages, "",
                      page_messages::Device(keys.Device(), keys.Columns(), keys.Rows(),
                                            keys.Views(), keys.DialViews())});
}

void DialRequestHandler::Place(Outbox& outbox, const nlohmann::json& message, int column) {
    const std::string action = ReadStringMember(message, "action", "");
    const ManifestAction* found = manifest.FindAction(action);
    // An action must exist and support "Encoder". This is checked before the old dial is touched,
    // so a refused request leaves it in place.
    if (found == nullptr || !found->On("Encoder")) {
        log.Add(outbox, "deck", "The plugin offers no dial action \"" + action + "\".");
        return;
    }
    auto& dial = keys.DialAt(column);
    // Remove sends willDisappear with the old context and empties the slot; `dial` still refers to
    // that slot and is filled again below.
    if (dial) Remove(outbox, message, column);
    PlacedKey placed;
    placed.profile.controller = "Encoder";
    placed.profile.column = column;
    placed.profile.action = action;
    // A new context for each placement tells this dial from an earlier one in the same column,
    // even with the same action.
    placed.profile.context = host_events::NewIdentifier();
    const auto settings = message.find("settings");
    // Settings that are missing or no object leave the profile's default in place.
    if (settings != message.end() && settings->is_object()) placed.profile.settings = *settings;
    dial = std::move(placed);
    keys.Save(outbox);
    plugin.SendKeyEvent(outbox, "willAppear", *dial);
    keys.DialChanged(outbox, *dial);
}

void DialRequestHandler::Remove(Outbox& outbox, const nlohmann::json&, int column) {
    auto& dial = keys.DialAt(column);
    if (!dial) return;
    // The event is built from the dial's action and context, so it has to go before the reset.
    plugin.SendKeyEvent(outbox, "willDisappear", *dial);
    dial.reset();
    keys.Save(outbox);
    keys.DialCleared(outbox, column);
}

void DialRequestHandler::Rotate(Outbox& outbox, const nlohmann::json& message, int column) {
    const auto ticks = message.find("ticks");
    if (ticks == message.end() || !ticks->is_number_integer()) return;
    // Direction is kept while the size is limited: 250 becomes 100 and -250 becomes -100. Zero is
    // no turn and is dropped next.
    const long long clamped = std::clamp(ticks->get<long long>(), -kMaximumTicks, kMaximumTicks);
    if (clamped == 0) return;
    SendDialEvent(outbox, column, "dialRotate",
                  {{"ticks", clamped}, {"pressed", BoolMember(message, "pressed")}});
}

void DialRequestHandler::Down(Outbox& outbox, const nlohmann::json&, int column) {
    SendDialEvent(outbox, column, "dialDown", nlohmann::json::object());
}

void DialRequestHandler::Up(Outbox& outbox, const nlohmann::json&, int column) {
    SendDialEvent(outbox, column, "dialUp", nlohmann::json::object());
}

void DialRequestHandler::Tap(Outbox& outbox, const nlohmann::json& message, int column) {
    // Where on the dial's 200 × 100 part of the strip, kept inside it.
    int x = 100;
    // With no usable "tapPos" the tap counts as one in the middle, at 100, 50.
    int y = 50;
    const auto position = message.find("tapPos");
    if (position != message.end() && position->is_array() && position->size() == 2 &&
        (*position)[0].is_number() && (*position)[1].is_number()) {
        // Limited first and then cut to a whole number: 42.9 gives 42, 250 gives 199 and -3 gives
        // 0. Limiting first keeps the conversion within the range of int.
        x = static_cast<int>(std::clamp((*position)[0].get<double>(), 0.0, 199.0));
        y = static_cast<int>(std::clamp((*position)[1].get<double>(), 0.0, 99.0));
    }
    SendDialEvent(outbox, column, "touchTap",
                  {{"tapPos", {x, y}}, {"hold", BoolMember(message, "hold")}});
}

bool DialRequestHandler::SendDialEvent(Outbox& outbox, int column, const std::string& event,
                                       const nlohmann::json& extra) {
    const auto& dial = keys.DialAt(column);
    // An empty column, or a dial whose action the manifest does not list, is passed over without a
    // log line.
    if (!dial || manifest.FindAction(dial->profile.action) == nullptr) return false;
    if (!plugin.Connected()) {
        // A release is not logged, so a push and its release without a connected plugin write one
        // line instead of two.
        if (event != "dialUp") {
            log.Add(outbox, "deck", "The plugin is not connected; the dial was not delivered.");
        }
        return false;
    }
    plugin.Send(outbox, host_events::DialEvent(event, dial->profile, extra));
    return true;
}
