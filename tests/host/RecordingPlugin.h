/*
 * Turns each plugin callback into a RecordedCall value and appends it to one list, so that a test
 * can compare whole calls with what it expected. The overrides all go through Record, which
 * appends under the mutex, wakes waiting threads and then runs the optional hook. A test thread
 * can block in WaitForCalls until enough calls are in and then take a copy of the list with Calls.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ESDBasePlugin.h"

/// One call the dispatcher made on the plugin.
struct RecordedCall {
    std::string operation;
    // Action and context are recorded as empty strings for the device and wake-up operations,
    // which receive neither.
    std::string action;
    std::string context;
    /// The payload, or for "DeviceDidConnect" the device information.
    nlohmann::json payload;
    std::string device;

    // Payloads compare by JSON value, so the order of keys in an object does not matter. A null
    // payload differs from an empty object: DeviceDidDisconnect and SystemDidWakeUp match only an
    // expectation whose payload is null.
    bool operator==(const RecordedCall& other) const {
        return operation == other.operation && action == other.action && context == other.context &&
               payload == other.payload && device == other.device;
    }
};

// GoogleTest uses this to print a call when a comparison fails. `dump()` throws if a string in the
// payload is not valid UTF-8.
inline std::ostream& operator<<(std::ostream& out, const RecordedCall& call) {
    return out << call.operation << "(action='" << call.action << "', context='" << call.context
               << "', payload=" << call.payload.dump() << ", device='" << call.device << "')";
}

/// An `ESDBasePlugin` that records every call, for checking the dispatcher.
/// Thread-safe: the event thread records while the test thread waits.
/// `afterRecording` runs inside each operation once the call is recorded (a
/// test makes an operation throw with it).
class RecordingPlugin : public ESDBasePlugin {
public:
    // Record reads this without holding the mutex, so set it before another thread can make calls.
    // It may stay empty.
    std::function<void(const RecordedCall&)> afterRecording;

    std::vector<RecordedCall> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Returns true once at least `count` calls are in the list, false on timeout. The count is a
    // total, not the number still to come: after 3 calls, waiting for two more means passing 5.
    bool WaitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked under the lock before sleeping and after each wake-up, so calls
        // recorded before the wait began count too and a spurious wake-up does not end it.
        return changed.wait_for(lock, timeout, [&] { return calls.size() >= count; });
    }

    void DidReceiveSettings(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& device) override {
        Record({"DidReceiveSettings", action, context, payload, device});
    }
    void KeyDown(const std::string& action, const std::string& context,
                 const nlohmann::json& payload, const std::string& device) override {
        Record({"KeyDown", action, context, payload, device});
    }
    void KeyUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
               const std::string& device) override {
        Record({"KeyUp", action, context, payload, device});
    }
    void WillAppear(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& device) override {
        Record({"WillAppear", action, context, payload, device});
    }
    void WillDisappear(const std::string& action, const std::string& context,
                       const nlohmann::json& payload, const std::string& device) override {
        Record({"WillDisappear", action, context, payload, device});
    }
    void ApplicationDidLaunch(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& device) override {
        Record({"ApplicationDidLaunch", action, context, payload, device});
    }
    void ApplicationDidTerminate(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload,
                                 const std::string& device) override {
        Record({"ApplicationDidTerminate", action, context, payload, device});
    }
    void DeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override {
        Record({"DeviceDidConnect", "", "", deviceInfo, device});
    }
    void DeviceDidDisconnect(const std::string& device) override {
        Record({"DeviceDidDisconnect", "", "", nullptr, device});
    }
    void SendToPlugin(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& device) override {
        Record({"SendToPlugin", action, context, payload, device});
    }
    void PropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload,
                                    const std::string& device) override {
        Record({"PropertyInspectorDidAppear", action, context, payload, device});
    }
    void SystemDidWakeUp() override { Record({"SystemDidWakeUp", "", "", nullptr, ""}); }

private:
    void Record(const RecordedCall& call) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(call);
            changed.notify_all();
        }
        // Runs after the lock is released, so the hook can use Calls() without deadlocking on the
        // mutex. If it throws, the call stays recorded and the exception reaches whoever called
        // the operation. A waiting thread may already have seen the call before the hook runs.
        if (afterRecording) afterRecording(call);
    }

    // Mutable because the const method Calls() locks it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<RecordedCall> calls;
};
