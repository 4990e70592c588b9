#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

class ESDBasePlugin;

/// The program's one link to the host application.
///
/// Actors: the event thread runs `Run` (connect, register, event loop) and all
/// four handlers; the plugin's polling thread may call the command operations
/// concurrently. The library queues whole frames under its own mutexes, so
/// this class needs no lock: each command builds its message locally and
/// sends through a copy of the weak connection handle.
class ESDConnectionManager {
public:
    using Client = websocketpp::client<websocketpp::config::asio_client>;

    ESDConnectionManager(int port, std::string pluginUUID, std::string registerEvent);

    ESDConnectionManager(const ESDConnectionManager&) = delete;
    ESDConnectionManager& operator=(const ESDConnectionManager&) = delete;

    /// Connects, registers and runs the event loop on the calling thread;
    /// returns once the connection has ended or could not be set up.
    void Run();

    // Host commands. Callable from any thread; a string that is not valid
    // UTF-8 throws nlohmann::json::type_error and nothing is sent.
    void SetTitle(const std::string& title, const std::string& context);
    /// `image` is Base64 PNG data, with or without the "data:image/png;base64,"
    /// prefix; an empty image goes out empty, without the prefix.
    void SetImage(const std::string& image, const std::string& context);
    void SetSettings(const nlohmann::json& settings, const std::string& context);
    void GetSettings(const std::string& context);
    void SendToPropertyInspector(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload);
    /// An empty message sends nothing.
    void LogMessage(const std::string& message);

    /// Not owned; set by the entry point before `Run`.
    ESDBasePlugin* plugin = nullptr;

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

    int port;
    std::string pluginUUID;
    std::string registerEvent;
    websocketpp::connection_hdl connectionHandle;
    /// The WebSocket endpoint, which owns the I/O service and the connection.
    Client client;
};
