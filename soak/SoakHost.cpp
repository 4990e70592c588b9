/*
 * Plays the host's end of a WebSocket connection to one plugin over loopback: it listens on a port
 * the system picks, answers the HTTP upgrade, then exchanges JSON messages. Once Accept has
 * succeeded, a reader thread takes frames off the socket, answers pings and settings requests
 * itself, and queues parsed messages until TakeFrames collects them. One mutex keeps frames whole
 * on the wire; another guards the keys, deliveries, registration and queue. A key has to be placed
 * before its settings can be stored or delivered. While reading is paused the socket's buffer
 * fills up, and the plugin's writes come to a halt.
 */
#include "SoakHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

namespace {

/// Small, so that a host that stops reading makes the plugin wait for it soon, as the
/// buffers of a real host's busy connection would after a while.
constexpr int kReceiveBufferBytes = 32 * 1024;
constexpr const char* kPicturePrefix = "data:image/png;base64,";

// The low four bits of a frame's first byte. Values from 8 up are control frames, which may arrive
// between the fragments of a message.
enum Opcode { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

}  // namespace

// The socket is listening once this returns, so the plugin may connect before Accept is called.
// The function passed in runs later on the reader thread, with neither mutex held.
SoakHost::SoakHost(std::function<std::string(const std::string&)> nameOfPicture)
    : mNameOfPicture(std::move(nameOfPicture)) {
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set on the listener before listen, because an accepted connection inherits the size and the
    // TCP window is agreed during the handshake.
    const int bufferBytes = kReceiveBufferBytes;
    ::setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(mListener, 1) != 0) {
        throw std::runtime_error(std::string("the host cannot listen: ") + std::strerror(errno));
    }
    // The port was left at zero above, so bind chose a free one; this asks which.
    socklen_t length = sizeof(address);
    ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
}

SoakHost::~SoakHost() {
    mStopping = true;
    mResumed.notify_all();
    // Shutting down also ends a send that the reader may be blocked in while it answers the
    // plugin.
    if (mConnection >= 0) ::shutdown(mConnection, SHUT_RDWR);
    if (mReader.joinable()) mReader.join();
    // Closed only after the join, or the descriptor's number could be reused while the reader
    // still polls it.
    if (mConnection >= 0) ::close(mConnection);
    ::close(mListener);
}

// Returns false when nobody connects in time or the request carries no key, and throws when the
// reply can't be written. It may succeed only once per host, since assigning to a thread that is
// still joinable terminates the program.
bool SoakHost::Accept(std::chrono::milliseconds timeout) {
    pollfd waiting{mListener, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    mConnection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (mConnection < 0) return false;
    // Without this, a small message could be held back until earlier data is acknowledged, which
    // would distort times measured from Send.
    const int noDelay = 1;
    ::setsockopt(mConnection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    std::string request;
    char byte = 0;
    // One byte at a time, so nothing after the blank line is consumed: the reader starts with an
    // empty buffer and would never see those bytes.
    while (request.find("\r\n\r\n") == std::string::npos && ::read(mConnection, &byte, 1) == 1) {
        request += byte;
    }
    const std::string keyHeader = "Sec-WebSocket-Key: ";
    const std::size_t at = request.find(keyHeader);
    if (at == std::string::npos) return false;
    const std::size_t start = at + keyHeader.size();
    const std::string key = request.substr(start, request.find("\r\n", start) - start);
    unsigned char digest[20];
    // The handshake proves that the server speaks WebSocket: the client's key plus the protocol's
    // fixed suffix is hashed, and the 20 raw bytes become 28 base64 characters.
    const std::string accepted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    websocketpp::sha1::calc(accepted.data(), accepted.size(), digest);
    WriteAll(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocketpp::base64_encode(digest, 20) + "\r\n\r\n");
    // Started after the reply, which therefore needs no write lock: no other thread is writing
    // yet.
    mReader = std::thread([this] { ReaderMain(); });
    return true;
}

std::optional<nlohmann::json> SoakHost::Registration() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRegistration;
}

// The time is taken once the write lock is held, so waiting for another writer doesn't count, but
// time spent blocked in the write itself does. Throws when the write fails.
SoakHost::Clock::time_point SoakHost::Send(const nlohmann::json& message) {
    const std::string text = message.dump();
    std::lock_guard<std::mutex> lock(mWriteMutex);
    const Clock::time_point sent = Clock::now();
    WriteFrame(kText, text);
    return sent;
}

SoakHost::Clock::time_point SoakHost::SendEvent(const std::string& event, const std::string& action,
                                                const std::string& context,
                                                const nlohmann::json& payload) {
    return Send(nlohmann::json{{"event", event},
                               {"action", action},
                               {"context", context},
                               {"device", kDevice},
                               {"payload", payload}});
}

void SoakHost::PlaceKey(const std::string& context, Key key) {
    std::lock_guard<std::mutex> lock(mMutex);
    mKeys[context] = std::move(key);
}

std::optional<SoakHost::Key> SoakHost::KeyOf(const std::string& context) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeys.find(context);
    if (found == mKeys.end()) return std::nullopt;
    return found->second;
}

void SoakHost::StoreSettings(const std::string& context, const nlohmann::json& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeys.find(context);
    // An unknown context is ignored; indexing the map instead would create a key that was never
    // placed.
    if (found != mKeys.end()) found->second.settings = settings;
}

nlohmann::json SoakHost::KeyPayload(const std::string& context) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mKeys.find(context);
    if (found == mKeys.end()) return nlohmann::json::object();
    const Key& key = found->second;
    nlohmann::json payload = {{"settings", key.settings},
                              {"coordinates", {{"column", key.column}, {"row", key.row}}}};
    if (key.isDial) {
        payload["controller"] = "Encoder";
    } else {
        payload["controller"] = "Keypad";
        payload["state"] = 0;
        payload["isInMultiAction"] = false;
    }
    return payload;
}

// The state mutex is taken in short stretches, never across the send: a blocked write would
// otherwise stall TakeFrames, and KeyOf and KeyPayload lock it themselves.
void SoakHost::DeliverSettings(const std::string& context) {
    const std::optional<Key> key = KeyOf(context);
    if (!key) return;
    const nlohmann::json payload = KeyPayload(context);
    const Clock::time_point sent = SendEvent("didReceiveSettings", key->action, context, payload);
    std::lock_guard<std::mutex> lock(mMutex);
    // Records the settings that were sent, as the stored ones may have changed meanwhile. A send
    // that throws leaves the previous delivery in place.
    mDeliveries[context] = Delivery{sent, payload["settings"]};
}

std::map<std::string, nlohmann::json> SoakHost::StoredSettings() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::map<std::string, nlohmann::json> stored;
    for (const auto& [context, key] : mKeys) stored[context] = key.settings;
    return stored;
}

std::map<std::string, SoakHost::Delivery> SoakHost::Deliveries() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeliveries;
}

std::vector<SoakHost::Frame> SoakHost::TakeFrames() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Moves the frames out, so each is handed over once, in order of arrival.
    std::vector<Frame> frames(std::make_move_iterator(mFrames.begin()),
                              std::make_move_iterator(mFrames.end()));
    mFrames.clear();
    return frames;
}

void SoakHost::PauseReading() {
    mPaused = true;
}

void SoakHost::ResumeReading() {
    {
        // Under the lock, the change can't fall between the reader's check and its sleep, where
        // the notification would be lost.
        std::lock_guard<std::mutex> lock(mMutex);
        mPaused = false;
    }
    mResumed.notify_all();
}

void SoakHost::Close() {
    if (mConnection < 0) return;
    // A paused reader would never see the plugin's answer to the close.
    ResumeReading();
    if (!mClosed) {
        // Status 1000, a normal closure.
        try {
            std::lock_guard<std::mutex> lock(mWriteMutex);
            // The status goes high byte first: 3 * 256 + 232 = 1000.
            WriteFrame(kClose, std::string("\x03\xE8", 2));
        } catch (const std::exception&) {
            // Gone already: the reader ends on its own.
        }
    }
    // The plugin answers the close and then closes its end, which ends the reader.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!mClosed && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after an answer or after the deadline; either way the reader is made to end. The
    // descriptor stays open for the destructor.
    mStopping = true;
    ::shutdown(mConnection, SHUT_RDWR);
    if (mReader.joinable()) mReader.join();
}

void SoakHost::ReaderMain() {
    try {
        ReadFrames();
    } catch (const std::exception&) {
        // A write of an answer failed: the plugin has gone.
    }
    // Set whether the reading ended by a close frame, the end of the stream, a stop or a failed
    // write, since Close waits for it.
    mClosed = true;
}

void SoakHost::ReadFrames() {
    // Holds bytes that don't yet make a whole frame, while `message` collects the fragments of one
    // message. Both outlive a single read.
    std::string buffer;
    std::string message;
    int messageOpcode = kText;
    char chunk[64 * 1024];
    while (!mStopping) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mResumed.wait(lock, [this] { return !mPaused || mStopping; });
        }
        if (mStopping) break;
        pollfd readable{mConnection, POLLIN, 0};
        // Short, so a pause takes hold at once and a stop is seen.
        const int ready = ::poll(&readable, 1, 20);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t count = ::read(mConnection, chunk, sizeof(chunk));
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        // Taken once per read, so frames completed by the same read share it, and a fragmented
        // message gets the time of its last fragment.
        const Clock::time_point received = Clock::now();
        buffer.append(chunk, static_cast<std::size_t>(count));
        // Whole frames out of what has arrived.
        for (;;) {
            if (buffer.size() < 2) break;
            const auto byte = [&](std::size_t at) {
                return static_cast<unsigned char>(buffer[at]);
            };
            const bool final = (byte(0) & 0x80) != 0;
            const int opcode = byte(0) & 0x0F;
            const bool masked = (byte(1) & 0x80) != 0;
            // Up to 125 this is the length itself; 126 and 127 announce two or eight length bytes,
            // high byte first. For 81 FE 01 2C the frame is final, text and masked, with 0x012C =
            // 300 bytes of payload; its header is 4 bytes plus 4 of mask, so 308 bytes must be
            // there.
            std::uint64_t length = byte(1) & 0x7F;
            std::size_t header = 2;
            if (length == 126) {
                // Nothing has been removed from the buffer yet, so the header is simply parsed
                // again after the next read.
                if (buffer.size() < 4) break;
                length = (static_cast<std::uint64_t>(byte(2)) << 8) | byte(3);
                header = 4;
            } else if (length == 127) {
                if (buffer.size() < 10) break;
                length = 0;
                for (std::size_t at = 2; at < 10; ++at) length = (length << 8) | byte(at);
                header = 10;
            }
            const std::size_t maskAt = header;
            if (masked) header += 4;
            if (buffer.size() < header + length) break;
            std::string payload = buffer.substr(header, static_cast<std::size_t>(length));
            if (masked) {
                for (std::size_t at = 0; at < payload.size(); ++at) {
                    // The four mask bytes repeat, so payload byte 4 uses mask byte 0 again. The
                    // mask is read from the buffer, so this has to precede the erase.
                    payload[at] = static_cast<char>(payload[at] ^ buffer[maskAt + at % 4]);
                }
            }
            buffer.erase(0, header + static_cast<std::size_t>(length));
            if (opcode == kPing) {
                // Shares the lock with Send, so a pong can't land inside another frame. The
                // message being assembled is left untouched.
                std::lock_guard<std::mutex> lock(mWriteMutex);
                WriteFrame(kPong, payload);
                continue;
            }
            if (opcode == kClose) return;
            if (opcode == kText || opcode == kBinary) {
                message = std::move(payload);
                // Kept because continuation frames don't repeat the type, and only text messages
                // are passed on at the end.
                messageOpcode = opcode;
            } else if (opcode == kContinuation) {
                message += payload;
            } else {
                continue;
            }
            if (final) {
                if (messageOpcode == kText) OnText(message, received);
                message.clear();
            }
        }
    }
}

void SoakHost::OnText(const std::string& text, Clock::time_point received) {
    Frame frame;
    frame.received = received;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and is
    // dropped below.
    frame.message = nlohmann::json::parse(text, nullptr, false);
    if (!frame.message.is_object()) return;
    frame.event = frame.message.value("event", "");
    frame.context = frame.message.value("context", "");
    frame.payload = frame.message.value("payload", nlohmann::json());
    if (frame.event == "setImage" && frame.payload.is_object()) {
        std::string image = frame.payload.value("image", "");
        const std::string prefix = kPicturePrefix;
        if (image.compare(0, prefix.size(), prefix) == 0) image.erase(0, prefix.size());
        // The name replaces the picture's data, so queued frames stay small. An empty image stays
        // empty and isn't looked up.
        frame.payload["image"] = image.empty() ? std::string() : mNameOfPicture(image);
    }
    if (frame.event == "setImage" || frame.event == "setFeedback" ||
        frame.event == "setTriggerDescription") {
        // The payload says it all.
        frame.message = nlohmann::json();
    }
    // Handled before the lock below, since storing and delivering take the same mutex. A request
    // that follows a change is answered with the new settings.
    if (frame.event == "setSettings") StoreSettings(frame.context, frame.payload);
    if (frame.event == "getSettings") {
        try {
            DeliverSettings(frame.context);
        } catch (const std::exception&) {
            // The plugin has gone; the reader sees the end next.
        }
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the first message with a uuid counts, and it is copied before the frame is moved into
    // the queue.
    if (!mRegistration && frame.message.is_object() && frame.message.contains("uuid")) {
        mRegistration = frame.message;
    }
    mFrames.push_back(std::move(frame));
}

// Sends one final, unmasked frame. After the handshake the caller must hold the write mutex. The
// shortest length form is chosen: 300 is written as 126, 01, 2C, and 70000 as 127 followed by 00
// 00 00 00 00 01 11 70.
void SoakHost::WriteFrame(int opcode, const std::string& payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        frame += static_cast<char>(126);
        frame += static_cast<char>((payload.size() >> 8) & 0xFF);
        frame += static_cast<char>(payload.size() & 0xFF);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame +=
                static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
        }
    }
    WriteAll(frame + payload);
}

// Loops because send may take only part of the bytes, and blocks while the plugin isn't reading.
// MSG_NOSIGNAL turns a vanished peer into an error, and so an exception, instead of a signal that
// would kill the process.
void SoakHost::WriteAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t now =
            ::send(mConnection, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) throw std::runtime_error("the host cannot write to the plugin");
        written += static_cast<std::size_t>(now);
    }
}
