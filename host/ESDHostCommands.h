#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

/// The commands the plugin sends to the host. `ESDConnectionManager` sends them over
/// its WebSocket; tests record them. Every command may be called from any thread, and
/// each sends one whole message or nothing: a text that cannot be sent as JSON (a string
/// that is not valid UTF-8) throws nlohmann::json::type_error and nothing goes out.
/// A command only queues its message and never blocks, whatever the host does with it,
/// so a caller may hold its own locks while it sends (never the bridge lock).
class ESDHostCommands {
public:
    ESDHostCommands() = default;
    virtual ~ESDHostCommands() = default;

    ESDHostCommands(const ESDHostCommands&) = delete;
    ESDHostCommands& operator=(const ESDHostCommands&) = delete;

    virtual void SetTitle(const std::string& title, const std::string& context) = 0;
    /// `image` is Base64 PNG data, with or without the "data:image/png;base64," prefix. An
    /// empty image asks the host to show the action's own picture from the manifest.
    virtual void SetImage(const std::string& image, const std::string& context) = 0;
    virtual void SetSettings(const nlohmann::json& settings, const std::string& context) = 0;
    virtual void GetSettings(const std::string& context) = 0;
    virtual void SendToPropertyInspector(const std::string& action, const std::string& context,
                                         const nlohmann::json& payload) = 0;
    /// An empty message sends nothing.
    virtual void LogMessage(const std::string& message) = 0;

    // A dial's part of the touch strip. `feedback` maps item keys of the dial's layout to a
    // value or to an object of the item's properties; items it does not name keep theirs.
    virtual void SetFeedback(const nlohmann::json& feedback, const std::string& context) = 0;
    /// `layout` is a built-in layout ("$B1") or a layout file's path in the plugin folder.
    virtual void SetFeedbackLayout(const std::string& layout, const std::string& context) = 0;
    /// What each gesture does, by "rotate", "push", "touch" and "longTouch".
    virtual void SetTriggerDescription(const nlohmann::json& descriptions,
                                       const std::string& context) = 0;
    /// The host shows its alert mark on the key for a moment: a press that could not act.
    virtual void ShowAlert(const std::string& context) = 0;

    /// Messages are about to be sent from another thread, soon, in answer to an event: the
    /// connection may keep its event loop polling instead of sleeping until `until` (a
    /// moment, not the length of a slow call), so that they go out without a wake-up. A
    /// later call replaces the time; a time in the past lets the loop sleep again. Sends
    /// nothing; a connection that has no event loop of its own ignores it.
    virtual void StayAwakeUntil(std::chrono::steady_clock::time_point until) { (void)until; }
};
