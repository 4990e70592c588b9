#include "ESDConnectionManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "ESDBasePlugin.h"
#include "EventDispatcher.h"
#include "HostMessages.h"

// Error styles: inside the library's handlers everything is an error code
// and nothing may escape into the event loop, except the serialisation error
// of a command, which goes back to whoever called the command.

ESDConnectionManager::ESDConnectionManager(int inPort, std::string inPluginUUID,
                                           std::string inRegisterEvent)
    : port(inPort),
      pluginUUID(std::move(inPluginUUID)),
      registerEvent(std::move(inRegisterEvent)) {}

void ESDConnectionManager::Run(ESDBasePlugin& runPlugin) {
    plugin = &runPlugin;
    try {
        // The library logs to the console by default; the program must not.
        client.clear_access_channels(websocketpp::log::alevel::all);
        client.clear_error_channels(websocketpp::log::elevel::all);

        client.init_asio();
        drainTimer = std::make_unique<asio::steady_timer>(client.get_io_service());
        loopReady = true;

        using websocketpp::lib::placeholders::_1;
        using websocketpp::lib::placeholders::_2;
        client.set_open_handler(
            websocketpp::lib::bind(&ESDConnectionManager::OnOpen, this, &client, _1));
        client.set_fail_handler(
            websocketpp::lib::bind(&ESDConnectionManager::OnFail, this, &client, _1));
        client.set_close_handler(
            websocketpp::lib::bind(&ESDConnectionManager::OnClose, this, &client, _1));
        client.set_message_handler(
            websocketpp::lib::bind(&ESDConnectionManager::OnMessage, this, _1, _2));
        client.set_tcp_pre_init_handler(
            websocketpp::lib::bind(&ESDConnectionManager::OnTcpConnected, this, _1));

        // The library refuses a port outside 1 to 65535 here, which ends the
        // program the same way as a host that is not listening.
        const std::string uri = "ws://127.0.0.1:" + std::to_string(port);
        websocketpp::lib::error_code error;
        Client::connection_ptr connection = client.get_connection(uri, error);
        if (error) return;

        connectionHandle = connection->get_handle();
        client.connect(connection);
        RunLoop();
    } catch (const websocketpp::exception&) {
        // The connection could not run; the program ends like after a close.
    } catch (const std::exception&) {
        // Asio reports its own failures the same way; nothing may reach the
        // console through an uncaught exception.
    }
    plugin = nullptr;
}

void ESDConnectionManager::RunLoop() {
    using Clock = std::chrono::steady_clock;
    // As client.run(): handlers one at a time until the loop runs out of work. After each,
    // while another thread is about to send, the loop polls, so what it sends is written
    // at once instead of after the loop has been woken from its sleep.
    while (client.run_one() > 0) {
        while (!client.stopped() && Clock::now().time_since_epoch().count() < awakeUntil) {
            if (client.poll() == 0) std::this_thread::yield();
        }
    }
}

void ESDConnectionManager::StayAwakeUntil(std::chrono::steady_clock::time_point until) {
    const auto atMost = std::chrono::steady_clock::now() + kAwakeAtMost;
    awakeUntil = std::min(until, atMost).time_since_epoch().count();
}

void ESDConnectionManager::OnTcpConnected(websocketpp::connection_hdl handle) {
    // Host events and commands are small frames that must go out at once,
    // not wait for Nagle's algorithm to gather more bytes.
    websocketpp::lib::error_code error;
    Client::connection_ptr connection = client.get_con_from_hdl(handle, error);
    if (error || !connection) return;
    asio::error_code ignored;
    connection->get_socket().set_option(asio::ip::tcp::no_delay(true), ignored);
}

void ESDConnectionManager::OnOpen(Client* /*client*/, websocketpp::connection_hdl /*handle*/) {
    try {
        Send(BuildRegistration(registerEvent, pluginUUID));
    } catch (const nlohmann::json::exception&) {
        // An identifier that is not UTF-8 cannot be registered. Staying
        // connected but unregistered would leave a plugin the host never
        // talks to, so end the connection and with it the program.
        websocketpp::lib::error_code ignored;
        client.close(connectionHandle, websocketpp::close::status::internal_endpoint_error, "",
                     ignored);
    }
}

void ESDConnectionManager::OnFail(Client* /*client*/, websocketpp::connection_hdl /*handle*/) {
    // Nothing to do: with the connection gone the event loop runs out of work
    // and `Run` returns.
}

void ESDConnectionManager::OnClose(Client* /*client*/, websocketpp::connection_hdl /*handle*/) {
    // As for a failure: `Run` returns once the loop has drained.
}

void ESDConnectionManager::OnMessage(websocketpp::connection_hdl /*handle*/,
                                     Client::message_ptr message) {
    if (!message || plugin == nullptr) return;
    DispatchMessage(message->get_opcode(), message->get_payload(), *plugin);
}

void ESDConnectionManager::Send(const nlohmann::json& message) {
    SendText(OutgoingQueue::Kind::Other, "", SerializeMessage(message));
}

void ESDConnectionManager::SendText(OutgoingQueue::Kind kind, const std::string& context,
                                    std::string text) {
    // Before the loop exists there is no connection to send on: dropped, as after it.
    if (!loopReady) return;
    {
        MutexLock lock(outgoingMutex);
        outgoing.Push(kind, context, std::move(text), hostBehind);
        if (drainScheduled) return;
        drainScheduled = true;
    }
    asio::post(client.get_io_service(), [this] { Drain(); });
}

void ESDConnectionManager::Drain() {
    websocketpp::lib::error_code error;
    const Client::connection_ptr connection = client.get_con_from_hdl(connectionHandle, error);
    for (;;) {
        std::optional<std::string> text;
        {
            MutexLock lock(outgoingMutex);
            if (!error && connection && connection->get_buffered_amount() >= kUnsentLimit) {
                // The host is not reading: the rest waits here, where newer news for a key
                // replaces older, and the loop looks again shortly.
                hostBehind = true;
                drainTimer->expires_after(std::chrono::milliseconds(10));
                drainTimer->async_wait([this](const asio::error_code& cancelled) {
                    if (!cancelled) Drain();
                });
                return;
            }
            text = outgoing.Pop();
            if (!text) {
                drainScheduled = false;
                hostBehind = false;
                return;
            }
        }
        // A connection that is not open drops the message, as it always did.
        websocketpp::lib::error_code ignored;
        client.send(connectionHandle, *text, websocketpp::frame::opcode::text, ignored);
    }
}

void ESDConnectionManager::SetTitle(const std::string& title, const std::string& context) {
    SendText(OutgoingQueue::Kind::Title, context, SerializeMessage(BuildSetTitle(title, context)));
}

void ESDConnectionManager::SetImage(const std::string& image, const std::string& context) {
    SendText(OutgoingQueue::Kind::Image, context, SerializeSetImage(image, context));
}

void ESDConnectionManager::SetSettings(const nlohmann::json& settings, const std::string& context) {
    SendText(OutgoingQueue::Kind::Settings, context,
             SerializeMessage(BuildSetSettings(settings, context)));
}

void ESDConnectionManager::GetSettings(const std::string& context) {
    SendText(OutgoingQueue::Kind::GetSettings, context,
             SerializeMessage(BuildGetSettings(context)));
}

void ESDConnectionManager::SendToPropertyInspector(const std::string& action,
                                                   const std::string& context,
                                                   const nlohmann::json& payload) {
    Send(BuildSendToPropertyInspector(action, context, payload));
}

void ESDConnectionManager::ShowAlert(const std::string& context) {
    SendText(OutgoingQueue::Kind::Alert, context, SerializeMessage(BuildShowAlert(context)));
}

void ESDConnectionManager::LogMessage(const std::string& message) {
    // An empty line would only clutter the host's log.
    if (message.empty()) return;
    Send(BuildLogMessage(message));
}

void ESDConnectionManager::SetFeedback(const nlohmann::json& feedback, const std::string& context) {
    // Serialised here, so a text that is not UTF-8 throws to the caller and queues nothing.
    std::string text = SerializeMessage(BuildSetFeedback(feedback, context));
    if (!loopReady) return;
    {
        MutexLock lock(outgoingMutex);
        outgoing.PushFeedback(context, feedback, std::move(text), hostBehind);
        if (drainScheduled) return;
        drainScheduled = true;
    }
    asio::post(client.get_io_service(), [this] { Drain(); });
}

void ESDConnectionManager::SetFeedbackLayout(const std::string& layout,
                                             const std::string& context) {
    Send(BuildSetFeedbackLayout(layout, context));
}

void ESDConnectionManager::SetTriggerDescription(const nlohmann::json& descriptions,
                                                 const std::string& context) {
    Send(BuildSetTriggerDescription(descriptions, context));
}
