#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "ESDHostCommands.h"

class ESDBasePlugin;

/// The program's one link to the host application.
///
/// Actors: the event thread runs `Run` (connect, register, event loop) and all
/// four handlers, which hand every event to the plugin given to `Run`; the
/// plugin's polling thread may call the command operations concurrently. The
/// library queues whole frames under its own mutexes, so this class needs no
/// lock: each command builds its message locally and sends through a copy of
/// the weak connection handle.
class ESDConnectionManager final : public ESDHostCommands {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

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
    void SendText(const std::string& text);

    int port;
    std::string pluginUUID;
    std::string registerEvent;
    websocketpp::connection_hdl connectionHandle;
    /// Not owned: the plugin of the running `Run`, only touched on the event thread.
    ESDBasePlugin* plugin = nullptr;
    /// The WebSocket endpoint, which owns the I/O service and the connection.
    Client client;
};
