#include "Deck.h"

#include <chrono>
#include <ctime>

#include "HostEvents.h"
#include "JsonLimits.h"

namespace {

constexpr std::size_t kLogLinesKept = 300;
/// More messages a second than a plugin repainting every key of the deck
/// many times over would send.
constexpr std::size_t kPluginMessagesPerSecond = 100;
/// Longer log texts are cut: every page that opens gets the whole log again.
constexpr std::size_t kLogTextKept = 16 * 1024;

std::optional<nlohmann::json> ParseObject(const std::string& text) {
    auto value = ParseWithinDepth(text, kMaximumMessageDepth);
    if (value && value->is_object()) {
        return value;
    }
    return std::nullopt;
}

/// At most `limit` bytes of `text`, cut before a character, not inside one.
std::string Shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + " [cut: " + std::to_string(text.size()) + " bytes]";
}

std::string StringMember(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

std::optional<int> IntegerMember(const nlohmann::json& object, const char* key, int limit) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_number_integer()) {
        return std::nullopt;
    }
    auto value = member->get<long long>();
    if (value < 0 || value >= limit) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ClockText(long long milliseconds) {
    std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

// Images from the plugin become <img> sources on the page; only image data
// URLs are taken, so a plugin cannot point the page at another address.
bool IsImageDataUrl(const std::string& image) {
    return image.rfind("data:image/", 0) == 0;
}

}  // namespace

Deck::Deck(PluginManifest pluginManifest, std::string path, Profile profile, Hooks deckHooks)
    : manifest(std::move(pluginManifest)),
      profilePath(std::move(path)),
      hooks(std::move(deckHooks)),
      pluginFlood(kPluginMessagesPerSecond) {
    for (auto& key : profile.keys) {
        Key placed;
        placed.profile = std::move(key);
        Slot(placed.profile.column, placed.profile.row) = std::move(placed);
    }
}

void Deck::SetPort(std::uint16_t listeningPort) {
    port = listeningPort;
}

std::optional<Deck::Key>& Deck::Slot(int column, int row) {
    return slots[static_cast<std::size_t>(row * Profile::kColumns + column)];
}

Deck::Key* Deck::FindKey(const std::string& context) {
    for (auto& slot : slots) {
        if (slot && slot->profile.context == context) {
            return &*slot;
        }
    }
    return nullptr;
}

const Deck::Key* Deck::FindKey(const std::string& context) const {
    return const_cast<Deck*>(this)->FindKey(context);
}

bool Deck::HasKey(const std::string& context) const {
    return FindKey(context) != nullptr;
}

std::string Deck::ApplicationName() const {
    return manifest.monitoredApplications.empty() ? "" : manifest.monitoredApplications.front();
}

// ---- Log --------------------------------------------------------------------

void Deck::AddLog(Outbox& outbox, const std::string& source, const std::string& fullText) {
    long long now = NowMs();
    const std::string text = Shortened(fullText, kLogTextKept);
    nlohmann::json line = {{"time", now}, {"source", source}, {"text", text}};
    log.push_back(line);
    while (log.size() > kLogLinesKept) {
        log.pop_front();
    }
    if (hooks.logLine) {
        hooks.logLine(ClockText(now) + " " + source + ": " + text);
    }
    outbox.push_back({Outgoing::To::Pages, "", {{"type", "log"}, {"line", line}}});
}

Outbox Deck::Log(const std::string& source, const std::string& text) {
    Outbox outbox;
    AddLog(outbox, source, text);
    return outbox;
}

// ---- Views for the page ------------------------------------------------------

nlohmann::json Deck::KeyView(const Key& key) const {
    const ManifestAction* action = manifest.FindAction(key.profile.action);
    return {{"column", key.profile.column},
            {"row", key.profile.row},
            {"context", key.profile.context},
            {"action", key.profile.action},
            {"actionName", action != nullptr ? action->name : key.profile.action},
            {"known", action != nullptr},
            {"defaultImage", action != nullptr ? action->stateImage : ""},
            {"inspector", action != nullptr ? action->propertyInspectorPath : ""},
            {"titleAlignment", action != nullptr ? action->titleAlignment : "middle"},
            {"title", key.title},
            {"image", key.image},
            {"state", key.state},
            {"settings", key.profile.settings},
            {"actionInfo", host_events::ActionInfo(key.profile)}};
}

nlohmann::json Deck::EmptyKeyView(int column, int row) const {
    return {{"column", column}, {"row", row}, {"context", ""}, {"action", ""}};
}

nlohmann::json Deck::PluginView() const {
    return {{"uuid", manifest.uuid},           {"name", manifest.name},
            {"version", manifest.version},     {"author", manifest.author},
            {"icon", manifest.icon},           {"status", pluginStatus},
            {"detail", pluginDetail},          {"pid", pluginProcessId},
            {"connected", pluginConnected},    {"restarts", pluginRestarts},
            {"restartDelayMs", restartDelayMs}};
}

nlohmann::json Deck::VorlaneJson() const {
    return {{"answering", vorlane.answering},
            {"state", vorlane.state},
            {"application", ApplicationName()},
            {"seen", vorlaneSeen}};
}

nlohmann::json Deck::PageSnapshot() const {
    nlohmann::json actions = nlohmann::json::array();
    for (const auto& action : manifest.actions) {
        actions.push_back({{"uuid", action.uuid},
                           {"name", action.name},
                           {"tooltip", action.tooltip},
                           {"icon", action.icon},
                           {"image", action.stateImage},
                           {"inspector", action.propertyInspectorPath}});
    }
    nlohmann::json keys = nlohmann::json::array();
    for (int row = 0; row < Profile::kRows; ++row) {
        for (int column = 0; column < Profile::kColumns; ++column) {
            const auto& slot = slots[static_cast<std::size_t>(row * Profile::kColumns + column)];
            keys.push_back(slot ? KeyView(*slot) : EmptyKeyView(column, row));
        }
    }
    return {{"type", "hello"},
            {"deck", {{"columns", Profile::kColumns}, {"rows", Profile::kRows}}},
            {"port", port},
            {"profile", profilePath},
            {"plugin", PluginView()},
            {"actions", actions},
            {"keys", keys},
            {"log", nlohmann::json(log)},
            {"vorlane", VorlaneJson()},
            {"inspector",
             {{"registerEvent", host_events::kInspectorRegisterEvent},
              {"info", host_events::Info(manifest)}}}};
}

void Deck::KeyChanged(Outbox& outbox, const Key& key, const std::string& changedBy) {
    nlohmann::json message = {{"type", "key"}, {"key", KeyView(key)}};
    if (!changedBy.empty()) {
        message["changedBy"] = changedBy;
    }
    outbox.push_back({Outgoing::To::Pages, "", std::move(message)});
}

bool Deck::StoreSettings(Outbox& outbox, Key& key, const nlohmann::json& settings,
                         const std::string& changedBy) {
    if (settings == key.profile.settings) {
        return false;
    }
    key.profile.settings = settings;
    SaveKeys(outbox);
    KeyChanged(outbox, key, changedBy);
    return true;
}

void Deck::SlotCleared(Outbox& outbox, int column, int row) {
    outbox.push_back(
        {Outgoing::To::Pages, "", {{"type", "key"}, {"key", EmptyKeyView(column, row)}}});
}

// ---- Profile -----------------------------------------------------------------

void Deck::SaveKeys(Outbox& outbox) {
    Profile profile;
    for (const auto& slot : slots) {
        if (slot) {
            profile.keys.push_back(slot->profile);
        }
    }
    try {
        SaveProfile(profilePath, profile);
    } catch (const ProfileError& error) {
        AddLog(outbox, "deck", std::string("ERROR: the keys could not be saved: ") + error.what());
    }
}

// ---- The plugin ----------------------------------------------------------------

void Deck::SendToPlugin(Outbox& outbox, nlohmann::json message) {
    if (pluginConnected) {
        outbox.push_back({Outgoing::To::Plugin, "", std::move(message)});
    }
}

void Deck::PluginLaunching(const std::string& instanceUuid, int processId) {
    pluginInstanceUuid = instanceUuid;
    pluginProcessId = processId;
    pluginRunning = true;
    pluginStatus = "starting";
    pluginDetail.clear();
}

bool Deck::AcceptsPluginRegistration(const std::string& uuid) const {
    return pluginRunning && !pluginInstanceUuid.empty() && uuid == pluginInstanceUuid &&
           connectedInstance != uuid;
}

Outbox Deck::PluginRegistered(const std::string& uuid) {
    Outbox outbox;
    connectedInstance = uuid;
    pluginConnected = true;
    pluginFlood.Reset();
    pluginStatus = "running";
    pluginDetail.clear();
    AddLog(outbox, "deck", "The plugin registered (pid " + std::to_string(pluginProcessId) + ").");
    SendToPlugin(outbox, host_events::DeviceDidConnect());
    for (const auto& slot : slots) {
        if (slot && manifest.FindAction(slot->profile.action) != nullptr) {
            SendToPlugin(outbox, host_events::KeyEvent("willAppear", slot->profile, slot->state));
        }
    }
    if (vorlane.answering && !ApplicationName().empty()) {
        SendToPlugin(outbox,
                     host_events::ApplicationEvent("applicationDidLaunch", ApplicationName()));
    }
    outbox.push_back({Outgoing::To::Pages, "", {{"type", "plugin"}, {"plugin", PluginView()}}});
    return outbox;
}

Outbox Deck::PluginDisconnected(const std::string& uuid) {
    Outbox outbox;
    if (!pluginConnected || uuid != connectedInstance) {
        return outbox;
    }
    connectedInstance.clear();
    pluginConnected = false;
    AddLog(outbox, "deck", "The plugin's connection closed.");
    outbox.push_back({Outgoing::To::Pages, "", {{"type", "plugin"}, {"plugin", PluginView()}}});
    return outbox;
}

Outbox Deck::PluginExited(int exitCode, int delayMs, bool restarting) {
    Outbox outbox;
    // Its process identifier may soon belong to another program.
    pluginRunning = false;
    restartDelayMs = delayMs;
    std::string how = exitCode > 128 ? "was ended by signal " + std::to_string(exitCode - 128)
                                     : "exited with code " + std::to_string(exitCode);
    if (restarting) {
        ++pluginRestarts;
        pluginStatus = "restarting";
        pluginDetail =
            "The plugin " + how + "; restarting it in " + std::to_string(delayMs) + " ms.";
    } else {
        pluginStatus = "stopped";
        pluginDetail = "The plugin " + how + ".";
    }
    AddLog(outbox, "deck", pluginDetail);
    outbox.push_back({Outgoing::To::Pages, "", {{"type", "plugin"}, {"plugin", PluginView()}}});
    return outbox;
}

void Deck::NotePluginMessage(Outbox& outbox) {
    if (pluginFlood.Note(FloodWatch::Clock::now())) {
        AddLog(outbox, "deck",
               "WARNING: the plugin is flooding the deck with more than " +
                   std::to_string(kPluginMessagesPerSecond) +
                   " messages a second; keys and log may lag behind.");
    }
}

Outbox Deck::FromPlugin(const std::string& text) {
    Outbox outbox;
    NotePluginMessage(outbox);
    auto message = ParseObject(text);
    if (!message) {
        const std::string depth = std::to_string(kMaximumMessageDepth);
        AddLog(outbox, "deck",
               "Ignored a message from the plugin that is not a JSON object at most " + depth +
                   " levels deep.");
        return outbox;
    }
    const std::string event = StringMember(*message, "event");
    const std::string context = StringMember(*message, "context");
    auto payloadMember = message->find("payload");
    const nlohmann::json payload =
        payloadMember != message->end() ? *payloadMember : nlohmann::json();

    if (event == "logMessage") {
        std::string line = payload.is_object() ? StringMember(payload, "message") : "";
        if (!line.empty()) {
            AddLog(outbox, "plugin", line);
        }
        return outbox;
    }
    // The plugin may still address keys that were removed (it keeps their
    // records); those commands have nowhere to go and are dropped quietly.
    Key* key = FindKey(context);
    if (event == "setTitle") {
        if (key != nullptr) {
            key->title = payload.is_object() ? StringMember(payload, "title") : "";
            KeyChanged(outbox, *key);
        }
    } else if (event == "setImage") {
        if (key != nullptr) {
            std::string image = payload.is_object() ? StringMember(payload, "image") : "";
            if (image.empty() || IsImageDataUrl(image)) {
                key->image = image;
                KeyChanged(outbox, *key);
            } else {
                AddLog(outbox, "deck", "Ignored setImage with an image that is not a data URL.");
            }
        }
    } else if (event == "setState") {
        if (key != nullptr && payload.is_object()) {
            key->state = IntegerMember(payload, "state", 2).value_or(0);
            KeyChanged(outbox, *key);
        }
    } else if (event == "setSettings") {
        if (key != nullptr) {
            if (!payload.is_object()) {
                AddLog(outbox, "deck", "Ignored setSettings whose settings are not an object.");
                return outbox;
            }
            // Settings go to the key's open page, never back to the plugin.
            StoreSettings(outbox, *key, payload);
            outbox.push_back(
                {Outgoing::To::Inspectors, context,
                 host_events::KeyEvent("didReceiveSettings", key->profile, key->state)});
        }
    } else if (event == "getSettings") {
        if (key != nullptr) {
            SendToPlugin(outbox,
                         host_events::KeyEvent("didReceiveSettings", key->profile, key->state));
        }
    } else if (event == "sendToPropertyInspector") {
        if (key != nullptr) {
            outbox.push_back({Outgoing::To::Inspectors,
                              context,
                              {{"event", "sendToPropertyInspector"},
                               {"action", key->profile.action},
                               {"context", context},
                               {"payload", payload}}});
        }
    } else if (event == "showOk" || event == "showAlert") {
        if (key != nullptr) {
            outbox.push_back({Outgoing::To::Pages,
                              "",
                              {{"type", "flash"},
                               {"context", context},
                               {"kind", event == "showOk" ? "ok" : "alert"}}});
        }
    } else {
        AddLog(outbox, "deck",
               "Ignored the plugin's command \"" + event + "\", which the deck does not offer.");
    }
    return outbox;
}

// ---- Settings pages ------------------------------------------------------------

Outbox Deck::InspectorOpened(const std::string& context) {
    Outbox outbox;
    if (const Key* key = FindKey(context)) {
        SendToPlugin(outbox,
                     host_events::InspectorEvent("propertyInspectorDidAppear", key->profile));
    }
    return outbox;
}

Outbox Deck::InspectorClosed(const std::string& context) {
    Outbox outbox;
    if (const Key* key = FindKey(context)) {
        SendToPlugin(outbox,
                     host_events::InspectorEvent("propertyInspectorDidDisappear", key->profile));
    }
    return outbox;
}

Outbox Deck::FromInspector(const std::string& context, const std::string& text) {
    Outbox outbox;
    auto message = ParseObject(text);
    Key* key = FindKey(context);
    if (!message || key == nullptr) {
        return outbox;
    }
    // A page speaks for the key it was opened for, whatever context it names.
    const std::string event = StringMember(*message, "event");
    auto payloadMember = message->find("payload");
    const nlohmann::json payload =
        payloadMember != message->end() ? *payloadMember : nlohmann::json();
    if (event == "setSettings") {
        if (!payload.is_object()) {
            AddLog(outbox, "deck", "Ignored settings from a settings page that are not an object.");
            return outbox;
        }
        StoreSettings(outbox, *key, payload, "settingsPage");
        SendToPlugin(outbox, host_events::KeyEvent("didReceiveSettings", key->profile, key->state));
    } else if (event == "getSettings") {
        outbox.push_back({Outgoing::To::Inspectors, context,
                          host_events::KeyEvent("didReceiveSettings", key->profile, key->state)});
    } else if (event == "sendToPlugin") {
        SendToPlugin(outbox, {{"event", "sendToPlugin"},
                              {"action", key->profile.action},
                              {"context", context},
                              {"device", host_events::kDeviceId},
                              {"payload", payload}});
    } else if (event == "logMessage") {
        std::string line = payload.is_object() ? StringMember(payload, "message") : "";
        if (!line.empty()) {
            AddLog(outbox, "settings page", line);
        }
    }
    return outbox;
}

// ---- Deck pages ----------------------------------------------------------------

void Deck::Place(Outbox& outbox, int column, int row, const std::string& action,
                 const nlohmann::json& settings) {
    if (manifest.FindAction(action) == nullptr) {
        AddLog(outbox, "deck", "The plugin offers no action \"" + action + "\".");
        return;
    }
    if (Slot(column, row)) {
        Remove(outbox, column, row);
    }
    Key key;
    key.profile.column = column;
    key.profile.row = row;
    key.profile.action = action;
    key.profile.context = host_events::NewIdentifier();
    key.profile.settings = settings;
    auto& slot = Slot(column, row);
    slot = std::move(key);
    SaveKeys(outbox);
    SendToPlugin(outbox, host_events::KeyEvent("willAppear", slot->profile, slot->state));
    KeyChanged(outbox, *slot);
}

void Deck::Remove(Outbox& outbox, int column, int row) {
    auto& slot = Slot(column, row);
    if (!slot) {
        return;
    }
    if (manifest.FindAction(slot->profile.action) != nullptr) {
        SendToPlugin(outbox, host_events::KeyEvent("willDisappear", slot->profile, slot->state));
    }
    slot.reset();
    SaveKeys(outbox);
    SlotCleared(outbox, column, row);
}

void Deck::Move(Outbox& outbox, int fromColumn, int fromRow, int toColumn, int toRow) {
    if ((fromColumn == toColumn && fromRow == toRow) || !Slot(fromColumn, fromRow)) {
        return;
    }
    auto& from = Slot(fromColumn, fromRow);
    auto& to = Slot(toColumn, toRow);
    // A key that moves leaves the screen and appears at its new place, as on
    // the device; a key already there swaps places with it.
    for (auto* slot : {&from, &to}) {
        if (*slot && manifest.FindAction((*slot)->profile.action) != nullptr) {
            SendToPlugin(outbox,
                         host_events::KeyEvent("willDisappear", (*slot)->profile, (*slot)->state));
        }
    }
    std::swap(from, to);
    for (auto [slot, column, row] :
         {std::tuple{&from, fromColumn, fromRow}, std::tuple{&to, toColumn, toRow}}) {
        if (*slot) {
            (*slot)->profile.column = column;
            (*slot)->profile.row = row;
        }
    }
    SaveKeys(outbox);
    for (auto [slot, column, row] :
         {std::tuple{&from, fromColumn, fromRow}, std::tuple{&to, toColumn, toRow}}) {
        if (*slot) {
            if (manifest.FindAction((*slot)->profile.action) != nullptr) {
                SendToPlugin(outbox,
                             host_events::KeyEvent("willAppear", (*slot)->profile, (*slot)->state));
            }
            KeyChanged(outbox, **slot);
        } else {
            SlotCleared(outbox, column, row);
        }
    }
}

void Deck::Press(Outbox& outbox, int column, int row, bool down) {
    auto& slot = Slot(column, row);
    if (!slot || manifest.FindAction(slot->profile.action) == nullptr) {
        return;
    }
    if (!pluginConnected) {
        if (down) {
            AddLog(outbox, "deck", "The plugin is not connected; the key press was not delivered.");
        }
        return;
    }
    SendToPlugin(outbox,
                 host_events::KeyEvent(down ? "keyDown" : "keyUp", slot->profile, slot->state));
}

// The page sets a key's settings only to undo a change made on its settings
// page. It names the key it means, so a key that was replaced meanwhile keeps
// its own settings.
void Deck::SettingsFromPage(Outbox& outbox, const nlohmann::json& message, int column, int row) {
    auto& slot = Slot(column, row);
    auto settings = message.find("settings");
    if (!slot || slot->profile.context != StringMember(message, "context") ||
        settings == message.end() || !settings->is_object()) {
        return;
    }
    if (StoreSettings(outbox, *slot, *settings)) {
        SendToPlugin(outbox,
                     host_events::KeyEvent("didReceiveSettings", slot->profile, slot->state));
        outbox.push_back({Outgoing::To::Inspectors, slot->profile.context,
                          host_events::KeyEvent("didReceiveSettings", slot->profile, slot->state)});
    }
}

Outbox Deck::FromPage(const std::string& text) {
    Outbox outbox;
    auto message = ParseObject(text);
    if (!message) {
        return outbox;
    }
    const std::string type = StringMember(*message, "type");
    auto column = IntegerMember(*message, "column", Profile::kColumns);
    auto row = IntegerMember(*message, "row", Profile::kRows);
    if (type == "place" && column && row) {
        // Settings come along when the page puts back a key it removed or replaced.
        auto settings = message->find("settings");
        Place(outbox, *column, *row, StringMember(*message, "action"),
              settings != message->end() && settings->is_object() ? *settings
                                                                  : nlohmann::json::object());
    } else if (type == "settings" && column && row) {
        SettingsFromPage(outbox, *message, *column, *row);
    } else if (type == "remove" && column && row) {
        Remove(outbox, *column, *row);
    } else if (type == "move" && column && row) {
        auto toColumn = IntegerMember(*message, "toColumn", Profile::kColumns);
        auto toRow = IntegerMember(*message, "toRow", Profile::kRows);
        if (toColumn && toRow) {
            Move(outbox, *column, *row, *toColumn, *toRow);
        }
    } else if ((type == "keyDown" || type == "keyUp") && column && row) {
        Press(outbox, *column, *row, type == "keyDown");
    } else if (type == "startVorlane") {
        if (hooks.startVorlane) hooks.startVorlane();
    } else if (type == "stopVorlane") {
        if (hooks.stopVorlane) hooks.stopVorlane();
    }
    return outbox;
}

// ---- Vorlane -------------------------------------------------------------------

Outbox Deck::VorlaneObserved(const VorlaneView& view) {
    Outbox outbox;
    const bool changedAnswering = view.answering != vorlane.answering || !vorlaneSeen;
    const bool changedState = view.state != vorlane.state;
    const bool wasSeen = vorlaneSeen;
    vorlaneSeen = true;
    vorlane = view;
    if (changedAnswering) {
        if (view.answering) {
            AddLog(outbox, "deck", "Vorlane answers.");
        } else if (wasSeen) {
            AddLog(outbox, "deck", "Vorlane stopped answering.");
        } else {
            AddLog(outbox, "deck", "Vorlane is not running.");
        }
        // Like the host, which reports the monitored application starting and
        // ending; a plugin that monitors nothing hears nothing.
        if (!ApplicationName().empty() && (view.answering || wasSeen)) {
            SendToPlugin(outbox,
                         host_events::ApplicationEvent(
                             view.answering ? "applicationDidLaunch" : "applicationDidTerminate",
                             ApplicationName()));
        }
    }
    if (changedAnswering || changedState) {
        outbox.push_back(
            {Outgoing::To::Pages, "", {{"type", "vorlane"}, {"vorlane", VorlaneJson()}}});
    }
    return outbox;
}
