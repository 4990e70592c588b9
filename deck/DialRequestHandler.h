#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginLink.h"
#include "PluginManifest.h"

/// What a deck page asks of the device and its dials: choosing the device, placing and
/// removing a dial's action, turning, pushing and releasing a dial, tapping its part of
/// the strip. Each request's "type" picks one operation from a table; a dial request
/// must name a "column" of a dial the device has, and is dropped without one.
class DialRequestHandler {
public:
    DialRequestHandler(const PluginManifest& manifest, KeyPad& keys, PluginLink& plugin,
                       DeckLog& log);

    /// Carries out `message` if its type is one of this handler's; false otherwise.
    bool Receive(Outbox& outbox, const std::string& type, const nlohmann::json& message);

private:
    using Operation = void (DialRequestHandler::*)(Outbox& outbox, const nlohmann::json& message,
                                                   int column);
    struct Route {
        const char* type;
        /// The request is about a dial: without a dial column it is dropped.
        bool atDial;
        Operation call;
    };
    /// Which request runs which operation.
    static const Route kRoutes[];

    void ChooseDevice(Outbox& outbox, const nlohmann::json& message, int column);
    void Place(Outbox& outbox, const nlohmann::json& message, int column);
    void Remove(Outbox& outbox, const nlohmann::json& message, int column);
    void Rotate(Outbox& outbox, const nlohmann::json& message, int column);
    void Down(Outbox& outbox, const nlohmann::json& message, int column);
    void Up(Outbox& outbox, const nlohmann::json& message, int column);
    void Tap(Outbox& outbox, const nlohmann::json& message, int column);
    /// Sends the dial's event to the plugin; false (and a log line) when it cannot go.
    bool SendDialEvent(Outbox& outbox, int column, const std::string& event,
                       const nlohmann::json& extra);

    const PluginManifest& manifest;
    KeyPad& keys;
    PluginLink& plugin;
    DeckLog& log;
};
