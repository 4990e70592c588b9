#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/// The scripted host's end of the plugin's WebSocket, on plain sockets so that it can stop
/// reading while it goes on writing, as a host whose event loop is stuck does.
///
/// Actors: the soak's main thread starts the plugin (which connects to Port()), calls
/// Accept(), then sends the host's events with Send(). A reader thread, started by Accept,
/// reads the plugin's frames, stamps each when it has read it, and answers what a host
/// answers by itself: "getSettings" with "didReceiveSettings" from the settings it keeps,
/// "setSettings" by keeping them. Frames wait in a queue that the main thread takes with
/// TakeFrames(); a picture is kept by its name (`nameOfPicture`), never as its kilobytes
/// of text. PauseReading() stops the reader until ResumeReading(); the receive buffer is
/// small, so a host that stops reading soon makes the plugin's writes wait. Close() ends
/// the connection with the closing handshake.
class SoakHost {
public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        Clock::time_point received;
        std::string event;
        std::string context;
        /// The payload, with a "setImage" picture replaced by its name ("" for the action's
        /// own picture, "?" for a picture that is none of the plugin's).
        nlohmann::json payload;
        /// The whole message, for the rare frames without an event of the host's protocol.
        nlohmann::json message;
    };

    /// What the host keeps of one key: its action and settings, and where it sits.
    struct Key {
        std::string action;
        nlohmann::json settings = nlohmann::json::object();
        bool isDial = false;
        int column = 0;
        int row = 0;
    };

    /// `nameOfPicture` turns the Base64 text of a picture into its name.
    explicit SoakHost(std::function<std::string(const std::string&)> nameOfPicture);
    ~SoakHost();

    SoakHost(const SoakHost&) = delete;
    SoakHost& operator=(const SoakHost&) = delete;

    int Port() const { return mPort; }
    /// The device every event names.
    static constexpr const char* kDevice = "SOAKDECK";

    /// Takes the plugin's connection and answers its opening handshake; false when none
    /// came within `timeout`.
    bool Accept(std::chrono::milliseconds timeout);
    /// The registration message, once it came (the first frame).
    std::optional<nlohmann::json> Registration();

    /// Sends one event as compact JSON and returns when it was written.
    Clock::time_point Send(const nlohmann::json& message);
    /// An action event in the host's shape.
    Clock::time_point SendEvent(const std::string& event, const std::string& action,
                                const std::string& context, const nlohmann::json& payload);

    /// The settings the host keeps for a key, as "willAppear" and "didReceiveSettings" carry
    /// them; the settings page's changes and the plugin's "setSettings" both land here.
    void PlaceKey(const std::string& context, Key key);
    std::optional<Key> KeyOf(const std::string& context);
    void StoreSettings(const std::string& context, const nlohmann::json& settings);
    /// The payload of "willAppear" and "didReceiveSettings" for a key.
    nlohmann::json KeyPayload(const std::string& context);
    /// Gives the plugin the key's settings ("didReceiveSettings"), as the host does when
    /// the plugin asks and when the settings page changed them.
    void DeliverSettings(const std::string& context);
    /// Every key's settings as the host keeps them now.
    std::map<std::string, nlohmann::json> StoredSettings();

    /// When the host last sent each key its settings ("didReceiveSettings"), and which.
    struct Delivery {
        Clock::time_point at;
        nlohmann::json settings;
    };
    std::map<std::string, Delivery> Deliveries();

    /// Frames received since the last call, oldest first.
    std::vector<Frame> TakeFrames();

    void PauseReading();
    void ResumeReading();
    bool ReadingPaused() const { return mPaused; }

    /// The plugin closed the connection, or it failed.
    bool Closed() const { return mClosed; }
    /// Ends the connection with the closing handshake and waits for the reader.
    void Close();

private:
    void ReaderMain();
    /// Reads until the plugin closes or the host stops.
    void ReadFrames();
    /// Handles one whole text message from the plugin.
    void OnText(const std::string& text, Clock::time_point received);
    void WriteFrame(int opcode, const std::string& payload);
    void WriteAll(const std::string& bytes);

    const std::function<std::string(const std::string&)> mNameOfPicture;
    int mListener = -1;
    int mConnection = -1;
    int mPort = 0;
    /// Serialises writes: the main thread's events and the reader's answers.
    std::mutex mWriteMutex;
    std::mutex mMutex;
    std::condition_variable mResumed;
    /// Guarded by mMutex.
    std::deque<Frame> mFrames;
    std::map<std::string, Key> mKeys;
    std::map<std::string, Delivery> mDeliveries;
    std::optional<nlohmann::json> mRegistration;
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mClosed{false};
    /// Reads the plugin's frames; declared last, so it starts after everything it uses.
    std::thread mReader;
};
