#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The messages the program sends to the host, one builder per message. The
// connection manager serialises what these return; keeping them pure lets the
// exact wire format be checked without a socket.

/// {"event": registerEvent, "uuid": pluginUUID}: the first message on a new
/// connection.
nlohmann::json BuildRegistration(const std::string& registerEvent, const std::string& pluginUUID);

nlohmann::json BuildSetTitle(const std::string& title, const std::string& context);
/// The image goes out as a PNG data URL (see `WithPngDataPrefix`).
nlohmann::json BuildSetImage(const std::string& image, const std::string& context);
nlohmann::json BuildSetSettings(const nlohmann::json& settings, const std::string& context);
nlohmann::json BuildGetSettings(const std::string& context);
nlohmann::json BuildSendToPropertyInspector(const std::string& action, const std::string& context,
                                            const nlohmann::json& payload);
nlohmann::json BuildLogMessage(const std::string& message);
nlohmann::json BuildSetFeedback(const nlohmann::json& feedback, const std::string& context);
nlohmann::json BuildSetFeedbackLayout(const std::string& layout, const std::string& context);
nlohmann::json BuildSetTriggerDescription(const nlohmann::json& descriptions,
                                          const std::string& context);
nlohmann::json BuildShowAlert(const std::string& context);

/// The host takes images as data URLs. Base64 text gets the PNG prefix put in
/// front; text that already starts with exactly that prefix is kept; an empty
/// image stays empty rather than becoming a bare prefix.
std::string WithPngDataPrefix(const std::string& image);

/// Exactly SerializeMessage(BuildSetImage(image, context)), built without a general JSON
/// document when the image is plain Base64: the picture, kilobytes long, is then copied
/// once instead of being copied into a document and escaped character by character.
std::string SerializeSetImage(const std::string& image, const std::string& context);

/// Compact JSON text with members in ascending key order and UTF-8 written
/// as is. Throws nlohmann::json::type_error for a string that is not valid
/// UTF-8.
std::string SerializeMessage(const nlohmann::json& message);
