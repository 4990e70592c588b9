#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "ESDHostCommands.h"
#include "Mutex.h"
#include "OutgoingQueue.h"

class ESDBasePlugin;

/// The program's one link to the host application.
///
/// Actors: the event thread runs `Run` (connect, register, event loop) and all
/// four handlers, which hand every event to the plugin given to `Run`; the
/// plugin's other threads may call the command operations concurrently. A
/// command builds its message on the calling thread, puts it in the outgoing
/// queue (under its own lock) and returns at once; the event loop hands queued
/// messages to the library while the library holds less than kUnsentLimit bytes
/// not yet written, so a host that stops reading makes the plugin hold at most
/// one unsent picture and title per key and one merged feedback per dial (see
/// OutgoingQueue), never one per event.
class ESDConnectionManager final : public ESDHostCommands {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;
    /// Bytes the library may hold not yet written before messages wait in the queue.
    static constexpr std::size_t kUnsentLimit = 256 * 1024;

    ESDConnectionManager(int port, std::string pluginUUID, std::string registerEvent);

    ESDConnectionManager(const ESDConnectionManager&) = delete;
    ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

    /// Connects, registers and runs the event loop on the calling thread,
    /// dispatching every event to `plugin`; returns once the connection has
    /// ended or could not be set up. Commands sent before or after find no
    /// open connection and are dropped.
    void Run(ESDBasePlugin& plugin);

    // Host commands (see ESDHostCommands). An empty image goes out empty,
    // without the data-URL prefix.
    void SetTitle(const std::string& title, const std::string& context) override;
    void SetImage(const std::string& image, const std::string& context) override;
    void SetSettings(const nlohmann::json& settings, const std::string& context) override;
    void GetSettings(const std::string& context) override;
    void SendToPropertyInspector(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload) override;
    void LogMessage(const std::string& message) override;
    void SetFeedback(const nlohmann::json& feedback, const std::string& context) override;
    void SetFeedbackLayout(const std::string& layout, const std::string& context) override;
    void SetTriggerDescription(const nlohmann::json& descriptions,
                               const std::string& context) override;
    void ShowAlert(const std::string& context) override;
    /// At most kAwakeAtMost from the call, whatever `until` asks.
    void StayAwakeUntil(std::chrono::steady_clock::time_point until) override;

    /// The longest the event loop polls for one request to stay awake: a press that takes
    /// longer waits for Vorlane, and its answer may well pay one wake-up.
    static constexpr std::chrono::milliseconds kAwakeAtMost{5};

private:
    void OnOpen(Client* client, websocketpp::connection_hdl handle);
    void OnFail(Client* client, websocketpp::connection_hdl handle);
    void OnClose(Client* client, websocketpp::connection_hdl handle);
    void OnMessage(websocketpp::connection_hdl handle, Client::message_ptr message);
    /// Runs once the TCP connection stands, before the opening handshake.
    void OnTcpConnected(websocketpp::connection_hdl handle);
    /// Serialises (may throw, see above) and queues one text frame; a
    /// connection that is not open drops it silently.
    void Send(const nlohmann::json& message);
    /// Queues one text frame that is already serialised.
    void SendText(OutgoingQueue::Kind kind, const std::string& context, std::string text);
    /// On the event loop: hands queued messages to the library while it has room.
    void Drain();
    /// Runs the event loop until it runs out of work, polling instead of sleeping while
    /// a StayAwakeUntil holds.
    void RunLoop();

    int port;
    std::string pluginUUID;
    std::string registerEvent;
    websocketpp::connection_hdl connectionHandle;
    /// Not owned: the plugin of the running `Run`, only touched on the event thread.
    ESDBasePlugin* plugin = nullptr;
    /// The WebSocket endpoint, which owns the I/O service and the connection.
    Client client;
    /// The event loop exists, so commands can be queued for it.
    std::atomic<bool> loopReady{false};
    Mutex outgoingMutex;
    /// Messages not yet handed to the library.
    OutgoingQueue outgoing GUARDED_BY(outgoingMutex);
    /// A Drain is posted or its timer runs.
    bool drainScheduled GUARDED_BY(outgoingMutex) = false;
    /// The library was found full and the queue has not emptied since.
    bool hostBehind GUARDED_BY(outgoingMutex) = false;
    /// Retries a Drain that found the library full; only used on the event loop.
    std::unique_ptr<asio::steady_timer> drainTimer;
    /// Until when the event loop polls rather than sleeps, as steady-clock ticks.
    std::atomic<std::chrono::steady_clock::rep> awakeUntil{0};
};
