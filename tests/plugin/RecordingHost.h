#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ESDHostCommands.h"

/// Host commands that record every message the plugin sends, exactly as the connection
/// manager would put it on the wire (parsed back into JSON), for in-process plugin
/// tests. Thread-safe: the plugin's threads record while the test waits.
class RecordingHost : public ESDHostCommands {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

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

    std::vector<nlohmann::json> Messages() const;
    size_t MessageCount() const;
    /// Waits until `accept` holds for one message at index `from` or later; returns it.
    std::optional<nlohmann::json> WaitForMessage(
        const std::function<bool(const nlohmann::json&)>& accept,
        std::chrono::milliseconds timeout = kDefaultTimeout, size_t from = 0) const;
    /// Waits for a message with this "event" (and "context", unless empty).
    std::optional<nlohmann::json> WaitForEvent(const std::string& event, const std::string& context,
                                               std::chrono::milliseconds timeout = kDefaultTimeout,
                                               size_t from = 0) const;
    /// Waits until `done` holds for the whole list of messages.
    bool WaitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                 std::chrono::milliseconds timeout = kDefaultTimeout) const;

private:
    void Record(const std::string& wireText);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<nlohmann::json> messages;
};
