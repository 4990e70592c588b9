/*
 * Plays the server side of a WebSocket by hand on a loopback TCP socket. The constructor listens,
 * Accept takes one client and answers its upgrade request, and Send then frames JSON onto that
 * connection. Accept must come before Send, because Write needs the connected descriptor.
 */
#include "DeafHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <websocketpp/base64/base64.hpp>
#include <websocketpp/sha1/sha1.hpp>

DeafHost::DeafHost() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0) {
        throw std::runtime_error("cannot listen");
    }
    // Binding to port 0 let the system choose, so the real port has to be read back.
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
}

DeafHost::~DeafHost() {
    if (connection >= 0) ::close(connection);
    ::close(listener);
}

void DeafHost::Accept() {
    connection = ::accept(listener, nullptr, nullptr);
    std::string request;
    char byte = 0;
    // Reads byte by byte up to the blank line, so nothing the client sends after its request is
    // consumed.
    while (request.find("\r\n\r\n") == std::string::npos && ::read(connection, &byte, 1) == 1) {
        request += byte;
    }
    const std::string keyHeader = "Sec-WebSocket-Key: ";
    const std::size_t at = request.find(keyHeader);
    if (at == std::string::npos) throw std::runtime_error("no handshake: " + request);
    const std::string key =
        request.substr(at + keyHeader.size(), request.find("\r\n", at) - at - keyHeader.size());
    // The handshake answer is the base64 of the raw 20-byte SHA-1 of key plus GUID, not of its hex
    // text.
    unsigned char digest[20];
    const std::string accepted = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    websocketpp::sha1::calc(accepted.data(), accepted.size(), digest);
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocketpp::base64_encode(digest, 20) + "\r\n\r\n";
    Write(reply);
}

void DeafHost::Send(const nlohmann::json& message) {
    const std::string text = message.dump();
    // 0x81 marks a final fragment (0x80) holding text (0x01).
    std::string frame(1, static_cast<char>(0x81));
    if (text.size() < 126) {
        frame += static_cast<char>(text.size());
    } else {
        // 126 announces a two-byte length, high byte first: 300 bytes give 126, 1, 44.
        frame += static_cast<char>(126);
        frame += static_cast<char>((text.size() >> 8) & 0xFF);
        frame += static_cast<char>(text.size() & 0xFF);
    }
    Write(frame + text);
}

void DeafHost::Write(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A socket may take only part of the bytes, so the loop continues after what went out.
        const ssize_t now = ::write(connection, bytes.data() + written, bytes.size() - written);
        if (now <= 0) throw std::runtime_error("write failed");
        written += static_cast<std::size_t>(now);
    }
}
