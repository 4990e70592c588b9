/*
 * Builds each message for the host as a JSON document and turns documents into the text that is
 * sent. The builders only assemble values; UTF-8 is checked in SerializeMessage, so bad text
 * passes unnoticed until then. SerializeSetImage writes the setImage text by hand for plain
 * images, so a change to the members or target in BuildSetImage has to be made there too.
 */
#include "HostMessages.h"

#include <algorithm>
#include <string_view>

namespace {
/// Titles and images go to both the hardware key and its on-screen twin.
constexpr int kTargetBoth = 0;
constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";
}  // namespace

nlohmann::json BuildRegistration(const std::string& registerEvent, const std::string& pluginUUID) {
    // Each inner pair starts with a string, which is what makes the library build an object; a
    // list without that shape becomes an array.
    return {{"event", registerEvent}, {"uuid", pluginUUID}};
}

nlohmann::json BuildSetTitle(const std::string& title, const std::string& context) {
    return {{"event", "setTitle"},
            {"context", context},
            {"payload", {{"target", kTargetBoth}, {"title", title}}}};
}

nlohmann::json BuildSetImage(const std::string& image, const std::string& context) {
    return {{"event", "setImage"},
            {"context", context},
            {"payload", {{"target", kTargetBoth}, {"image", WithPngDataPrefix(image)}}}};
}

nlohmann::json BuildSetSettings(const nlohmann::json& settings, const std::string& context) {
    return {{"event", "setSettings"}, {"context", context}, {"payload", settings}};
}

nlohmann::json BuildGetSettings(const std::string& context) {
    return {{"event", "getSettings"}, {"context", context}};
}

nlohmann::json BuildSendToPropertyInspector(const std::string& action, const std::string& context,
                                            const nlohmann::json& payload) {
    return {{"event", "sendToPropertyInspector"},
            {"context", context},
            {"action", action},
            {"payload", payload}};
}

nlohmann::json BuildLogMessage(const std::string& message) {
    // The doubled braces make the payload an object with one member; single braces would give a
    // two-element array.
    return {{"event", "logMessage"}, {"payload", {{"message", message}}}};
}

nlohmann::json BuildSetFeedback(const nlohmann::json& feedback, const std::string& context) {
    return {{"event", "setFeedback"}, {"context", context}, {"payload", feedback}};
}

nlohmann::json BuildSetFeedbackLayout(const std::string& layout, const std::string& context) {
    return {
        {"event", "setFeedbackLayout"}, {"context", context}, {"payload", {{"layout", layout}}}};
}

nlohmann::json BuildSetTriggerDescription(const nlohmann::json& descriptions,
                                          const std::string& context) {
    return {{"event", "setTriggerDescription"}, {"context", context}, {"payload", descriptions}};
}

nlohmann::json BuildShowAlert(const std::string& context) {
    return {{"event", "showAlert"}, {"context", context}};
}

std::string WithPngDataPrefix(const std::string& image) {
    if (image.empty()) return image;
    // The compared range is clipped to the image's length, so text shorter than the 22-character
    // prefix simply counts as different.
    if (image.compare(0, kPngDataPrefix.size(), kPngDataPrefix) == 0) return image;
    std::string prefixed;
    prefixed.reserve(kPngDataPrefix.size() + image.size());
    prefixed.append(kPngDataPrefix).append(image);
    return prefixed;
}

std::string SerializeSetImage(const std::string& image, const std::string& context) {
    // Text that JSON must escape, or that is not plain ASCII, takes the general path.
    const bool plain = std::all_of(image.begin(), image.end(), [](char c) {
        // Bytes from 0x80 up fail one of the two bounds whether char is signed or not.
        return c >= ' ' && c <= '~' && c != '"' && c != '\\';
    });
    if (!plain) return SerializeMessage(BuildSetImage(image, context));

    // The context still goes through the serialiser, which adds quotes and escapes and throws on
    // invalid UTF-8 before any text is assembled.
    const std::string quotedContext = SerializeMessage(nlohmann::json(context));
    const bool prefixed = image.compare(0, kPngDataPrefix.size(), kPngDataPrefix) == 0;
    // Members follow the ascending order dump gives them: image iVBO with context A1 yields
    // {"context":"A1","event":"setImage","payload":{"image":"data:image/png;base64,iVBO","target":0}}.
    constexpr std::string_view kEvent = ",\"event\":\"setImage\",\"payload\":{\"image\":\"";
    // The literal 0 has to stay equal to kTargetBoth.
    constexpr std::string_view kTarget = "\",\"target\":0}}";
    std::string text;
    // The 16 covers the 11 characters of the opening piece, so appending the picture does not
    // reallocate.
    text.reserve(16 + quotedContext.size() + kEvent.size() + kPngDataPrefix.size() + image.size() +
                 kTarget.size());
    text.append("{\"context\":").append(quotedContext).append(kEvent);
    if (!image.empty() && !prefixed) text.append(kPngDataPrefix);
    text.append(image).append(kTarget);
    return text;
}

std::string SerializeMessage(const nlohmann::json& message) {
    return message.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
}
