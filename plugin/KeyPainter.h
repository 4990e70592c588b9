#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Mutex.h"

class ESDHostCommands;

/// Sends a key's picture, title and settings to the host only when they differ from
/// what that key last received. The host turns every picture into a device update, and
/// a press or a polling cycle changes two or three keys out of many, so repeating the
/// unchanged ones would only load the host and the link.
///
/// What was sent is remembered per key context until `Forget`, which the plugin calls
/// when the host may have shown the key afresh (the key appeared, disappeared or got its
/// settings), so such a key is always painted again. Callable from every thread: the
/// comparison and the send happen under one lock, so what is remembered is always what
/// the host received last. A send that throws is not remembered.
class KeyPainter {
public:
    explicit KeyPainter(ESDHostCommands& host) : mHost(host) {}

    KeyPainter(const KeyPainter&) = delete;
    KeyPainter& operator=(const KeyPainter&) = delete;

    void SetImage(const std::string& image, const std::string& context);
    void SetTitle(const std::string& title, const std::string& context);
    void SetSettings(const nlohmann::json& settings, const std::string& context);
    void Forget(const std::string& context);
    /// Forgets the picture and title sent to a key, keeping its settings: the device
    /// may have lost what it showed (after the computer slept, or when it was plugged
    /// in again), while the host keeps the settings.
    void ForgetShown(const std::string& context);

private:
    struct Sent {
        std::optional<std::string> image;
        std::optional<std::string> title;
        std::optional<nlohmann::json> settings;
    };

    ESDHostCommands& mHost;
    Mutex mMutex;
    /// What each key received last, by context.
    std::map<std::string, Sent> mSent GUARDED_BY(mMutex);
};
