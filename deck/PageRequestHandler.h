#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "DeckLog.h"
#include "KeyPad.h"
#include "Outbox.h"
#include "PluginLink.h"
#include "PluginManifest.h"
#include "SystemSleep.h"

/// Carries out what a deck page asks: placing, moving, removing and pressing
/// keys, putting back settings, starting and stopping Vorlane, putting the
/// computer to sleep for a moment. Each request's
/// "type" picks one operation from a table; requests about a key must name a
/// position on the deck, and anything else is dropped without a word.
class PageRequestHandler {
public:
    struct VorlaneControl {
        std::function<void()> start;
        std::function<void()> stop;
    };

    PageRequestHandler(const PluginManifest& manifest, KeyPad& keys, PluginLink& plugin,
                       DeckLog& log, VorlaneControl vorlane, SystemSleep& sleep);

    /// One text message from a deck page.
    Outbox Receive(const std::string& text);

private:
    /// What an operation gets of a request.
    struct Request {
        const nlohmann::json& message;
        /// The key position the request names; valid for routes that need one.
        int column;
        int row;
    };
    using Operation = void (PageRequestHandler::*)(Outbox& outbox, const Request& request);
    struct Route {
        const char* type;
        /// The request is about a key: without a position on the deck it is dropped.
        bool atKey;
        Operation call;
    };
    /// Which request runs which operation.
    static const Route kRoutes[];

    void Place(Outbox& outbox, const Request& request);
    void Settings(Outbox& outbox, const Request& request);
    void Remove(Outbox& outbox, const Request& request);
    void Move(Outbox& outbox, const Request& request);
    void KeyDown(Outbox& outbox, const Request& request);
    void KeyUp(Outbox& outbox, const Request& request);
    void StartVorlane(Outbox& outbox, const Request& request);
    void StopVorlane(Outbox& outbox, const Request& request);
    void SleepAndWake(Outbox& outbox, const Request& request);

    void PlaceKey(Outbox& outbox, int column, int row, const std::string& action,
                  const nlohmann::json& settings);
    void RemoveKey(Outbox& outbox, int column, int row);
    void MoveKey(Outbox& outbox, int fromColumn, int fromRow, int toColumn, int toRow);
    void PressKey(Outbox& outbox, int column, int row, bool down);

    const PluginManifest& manifest;
    KeyPad& keys;
    PluginLink& plugin;
    DeckLog& log;
    VorlaneControl vorlane;
    SystemSleep& sleep;
};
