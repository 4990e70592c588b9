/*
 * Turns host commands into the text that would go on the wire, parses it back into JSON and
 * appends it to one list that tests read or wait on. The commands funnel through Record, which
 * takes the mutex and wakes waiters; the waits all end in WaitFor, which checks the list under
 * that same mutex. Messages are only ever appended, so a MessageCount taken before an action can
 * serve as the `from` of a later wait, which then ignores earlier messages.
 */
#include "RecordingHost.h"

#include "HostMessages.h"

void RecordingHost::Record(const std::string& wireText) {
    // Parsed before the lock is taken, so a text that fails to parse throws with the list
    // unchanged.
    nlohmann::json message = nlohmann::json::parse(wireText);
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
    }
    changed.notify_all();
}

// Each command is serialised as the connection manager serialises it, so what is recorded
// is what would go on the wire, and a text that cannot be sent throws here as it does there.
void RecordingHost::SetTitle(const std::string& title, const std::string& context) {
    Record(SerializeMessage(BuildSetTitle(title, context)));
}

void RecordingHost::SetImage(const std::string& image, const std::string& context) {
    Record(SerializeSetImage(image, context));
}

void RecordingHost::SetSettings(const nlohmann::json& settings, const std::string& context) {
    Record(SerializeMessage(BuildSetSettings(settings, context)));
}

void RecordingHost::GetSettings(const std::string& context) {
    Record(SerializeMessage(BuildGetSettings(context)));
}

void RecordingHost::SendToPropertyInspector(const std::string& action, const std::string& context,
                                            const nlohmann::json& payload) {
    Record(SerializeMessage(BuildSendToPropertyInspector(action, context, payload)));
}

void RecordingHost::LogMessage(const std::string& message) {
    // An empty text leaves no record, so a wait for it would run into its timeout.
    if (message.empty()) return;
    Record(SerializeMessage(BuildLogMessage(message)));
}

void RecordingHost::SetFeedback(const nlohmann::json& feedback, const std::string& context) {
    Record(SerializeMessage(BuildSetFeedback(feedback, context)));
}

void RecordingHost::SetFeedbackLayout(const std::string& layout, const std::string& context) {
    Record(SerializeMessage(BuildSetFeedbackLayout(layout, context)));
}

void RecordingHost::SetTriggerDescription(const nlohmann::json& descriptions,
                                          const std::string& context) {
    Record(SerializeMessage(BuildSetTriggerDescription(descriptions, context)));
}

void RecordingHost::ShowAlert(const std::string& context) {
    Record(SerializeMessage(BuildShowAlert(context)));
}

std::vector<nlohmann::json> RecordingHost::Messages() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

size_t RecordingHost::MessageCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
}

bool RecordingHost::WaitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& done,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // `done` is tried before the first sleep, so messages already recorded count. It runs with the
    // mutex held and must not call Messages or MessageCount, which lock it again. On timeout the
    // result is its last answer.
    return changed.wait_for(lock, timeout, [&] { return done(messages); });
}

std::optional<nlohmann::json> RecordingHost::WaitForMessage(
    const std::function<bool(const nlohmann::json&)>& accept, std::chrono::milliseconds timeout,
    size_t from) const {
    std::optional<nlohmann::json> found;
    WaitFor(
        [&](const std::vector<nlohmann::json>& all) {
            // Each wake scans again from `from`, so `accept` may see a message more than once. A
            // `from` past the end matches nothing until the list grows that far.
            for (size_t at = from; at < all.size(); ++at) {
                if (accept(all[at])) {
                    found = all[at];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<nlohmann::json> RecordingHost::WaitForEvent(const std::string& event,
                                                          const std::string& context,
                                                          std::chrono::milliseconds timeout,
                                                          size_t from) const {
    return WaitForMessage(
        [&](const nlohmann::json& message) {
            // The is_object test comes first because value() throws on other JSON types.
            return message.is_object() && message.value("event", "") == event &&
                   (context.empty() || message.value("context", "") == context);
        },
        timeout, from);
}
