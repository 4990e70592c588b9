/*
 * Wires a plugin, a recording host and a simulator together inside the test process, and gives
 * tests ways to drive and observe them. Events go in as JSON text through the dispatcher; results
 * come out either as messages the host recorded or as calls the simulator logged. Both are read by
 * position, so a test takes a mark, acts, and then looks only at what lies beyond the mark.
 * Waiting helpers end after kWait and report failure through their return value, except
 * LaunchAndWaitForRepaint, which throws.
 */
#include "PluginHarness.h"

#include <stdlib.h>

#include <stdexcept>
#include <thread>

#include "ButtonImageSet.h"
#include "EventDispatcher.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

PluginHarness::PluginHarness() : PluginHarness(Options()) {}

PluginHarness::PluginHarness(Options options) {
    // Starts first so that the socket can already be answering when a test launches. Without it,
    // Sim() and Calls() must not be used until StartSimulator has run, because both dereference
    // the simulator pointer.
    if (options.simulator) StartSimulator();
    // The binding reads both when it is built, that is at launch, long after this.
    setenv("VORLANE_AUTOMATION_SOCKET", (images.Path() + "/automation.sock").c_str(), 1);
    // The environment belongs to the whole process. The final 1 overwrites an existing value, so a
    // second harness in the same test binary gets its own settings and not those of the one
    // before.
    setenv("VORLANE_CALL_TIMEOUT_MS", std::to_string(options.callTimeoutMs).c_str(), 1);
    VorlanePlugin::Options pluginOptions;
    pluginOptions.pollInterval = options.pollInterval;
    pluginOptions.holdToStop = options.holdToStop;
    pluginOptions.dialRest = options.dialRest;
    pluginOptions.holdNotice = options.holdNotice;
    // The plugin receives a factory, not a bridge, so it can make a new bridge whenever it needs
    // one.
    plugin = std::make_unique<VorlanePlugin>(
        host, [] { return std::make_shared<VorlaneBridge>(); }, ButtonImageSet(images.Path()),
        pluginOptions);
}

// The plugin may still be calling the simulator from its link thread, so it has to be gone first.
// The explicit resets keep that order even if the fields are rearranged; host and images are
// destroyed after both.
PluginHarness::~PluginHarness() {
    plugin.reset();
    simulator.reset();
}

void PluginHarness::StartSimulator() {
    // A later call restarts the existing object instead of replacing it, so references obtained
    // from Sim() stay valid.
    if (simulator) {
        simulator->Restart();
        return;
    }
    Simulator::Options options;
    // Must be the same path that the constructor puts in VORLANE_AUTOMATION_SOCKET, or the plugin
    // would never reach this simulator.
    options.socketPath = images.Path() + "/automation.sock";
    // A plain show: only the Clear Layer shots, each test sets the layers it needs.
    options.show =
        nlohmann::json{{"layers",
                        {nlohmann::json::array(), nlohmann::json::array(), nlohmann::json::array(),
                         nlohmann::json::array(), nlohmann::json::array()}}};
    simulator = std::make_unique<Simulator>(options);
}

std::vector<nlohmann::json> PluginHarness::MessagesSince(size_t mark) const {
    std::vector<nlohmann::json> all = host.Messages();
    // A mark equal to the count means nothing has arrived since. With 5 messages, mark 3 yields
    // those at 3 and 4, and mark 5 yields none; the check also keeps the iterator below from
    // passing the end.
    if (mark >= all.size()) return {};
    return std::vector<nlohmann::json>(all.begin() + static_cast<long>(mark), all.end());
}

std::vector<nlohmann::json> PluginHarness::EventsSince(size_t mark, const std::string& event,
                                                       const std::string& context) const {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& message : MessagesSince(mark)) {
        // The object test comes first because value() throws on JSON that is not an object.
        if (!message.is_object() || message.value("event", "") != event) continue;
        if (!context.empty() && message.value("context", "") != context) continue;
        found.push_back(message);
    }
    return found;
}

std::optional<nlohmann::json> PluginHarness::WaitEvent(const std::string& event,
                                                       const std::string& context, size_t from) {
    return host.WaitForEvent(event, context, kWait, from);
}

// Gives the index of the matching line, so a caller can look for the next occurrence from index +
// 1. It stays empty when the time runs out, which is why the result of WaitFor is not needed.
std::optional<size_t> PluginHarness::WaitLog(const std::string& text, size_t from) {
    std::optional<size_t> index;
    host.WaitFor(
        [&](const std::vector<nlohmann::json>& all) {
            for (size_t at = from; at < all.size(); ++at) {
                if (all[at].value("event", "") == "logMessage" &&
                    all[at]["payload"].value("message", "") == text) {
                    index = at;
                    return true;
                }
            }
            return false;
        },
        kWait);
    return index;
}

std::vector<std::string> PluginHarness::LogsSince(size_t mark) const {
    std::vector<std::string> logs;
    for (const nlohmann::json& message : EventsSince(mark, "logMessage")) {
        logs.push_back(message["payload"].value("message", ""));
    }
    return logs;
}

void PluginHarness::SendMessage(const nlohmann::json& message) {
    // The message is turned into text and parsed again, so tests exercise the same parsing as a
    // real frame.
    DispatchMessage(websocketpp::frame::opcode::text, message.dump(), *plugin);
    // A press is carried out on the plugin's press thread; the tests look at what it did.
    plugin->WaitForPresses();
}

// Builds the same envelope as Send but leaves out the wait for presses. Follow it with
// WaitForPresses before checking what a press did.
void PluginHarness::Post(const std::string& event, const std::string& action,
                         const std::string& context, const nlohmann::json& payload) {
    DispatchMessage(websocketpp::frame::opcode::text,
                    nlohmann::json{{"event", event},
                                   {"action", action},
                                   {"context", context},
                                   {"device", "DEVICE1"},
                                   {"payload", payload}}
                        .dump(),
                    *plugin);
}

void PluginHarness::WaitForPresses() {
    plugin->WaitForPresses();
}

void PluginHarness::Send(const std::string& event, const std::string& action,
                         const std::string& context, const nlohmann::json& payload) {
    SendMessage(nlohmann::json{{"event", event},
                               {"action", action},
                               {"context", context},
                               {"device", "DEVICE1"},
                               {"payload", payload}});
}

nlohmann::json PluginHarness::ActionPayload(const nlohmann::json& settings, bool isInMultiAction) {
    // Every key claims column 0, row 0, so tests tell keys apart by context and not by place.
    return nlohmann::json{{"settings", settings},
                          {"coordinates", {{"column", 0}, {"row", 0}}},
                          {"state", 0},
                          {"isInMultiAction", isInMultiAction}};
}

void PluginHarness::SendSettings(const std::string& action, const std::string& context,
                                 const nlohmann::json& settings) {
    Send("didReceiveSettings", action, context, ActionPayload(settings));
}

void PluginHarness::Launch() {
    SendMessage({{"event", "applicationDidLaunch"}, {"payload", {{"application", "Vorlane"}}}});
}

void PluginHarness::Terminate() {
    SendMessage({{"event", "applicationDidTerminate"}, {"payload", {{"application", "Vorlane"}}}});
}

nlohmann::json PluginHarness::ShotSettings(int layer, int index, const std::string& mode,
                                           const std::string& name) {
    // Layer and index are written as strings, not numbers: layer 1, index 2 becomes "1" and "2".
    return nlohmann::json{{"mode", mode},
                          {"layer", std::to_string(layer)},
                          {"index", std::to_string(index)},
                          {"name", name}};
}

nlohmann::json PluginHarness::MultiShotSettings(const std::vector<int>& indices,
                                                const std::string& mode,
                                                const std::vector<std::string>& names) {
    nlohmann::json settings{{"mode", mode}};
    for (size_t slot = 0; slot < indices.size(); ++slot) {
        // Slots count from 1 in the settings: indices {1, 2, 0, -1, 1} become index1 "1", index2
        // "2", index3 "0", index4 "-1" and index5 "1". Names follow the same numbering, and with
        // no names given no name entries are written.
        settings["index" + std::to_string(slot + 1)] = std::to_string(indices[slot]);
    }
    for (size_t slot = 0; slot < names.size(); ++slot) {
        settings["name" + std::to_string(slot + 1)] = names[slot];
    }
    return settings;
}

void PluginHarness::LaunchAndWaitForRepaint(const std::string& context) {
    // Taken before the launch, so that messages sent while Launch is still running are found too.
    const size_t mark = Mark();
    Launch();
    if (!WaitLog("Starting polling thread for Vorlane", mark)) {
        throw std::runtime_error("the polling thread did not start");
    }
    if (!WaitEvent("setImage", context, mark)) {
        throw std::runtime_error("no polling repaint of " + context);
    }
}

// Returns the growing list itself, so a later call extends what an earlier reference sees but may
// invalidate iterators and references to single elements. Indices such as callMark stay valid
// because entries are only appended.
const std::vector<nlohmann::json>& PluginHarness::Calls() {
    const nlohmann::json fresh = simulator->Call("sim.Calls");
    for (const nlohmann::json& call : fresh) calls.push_back(call);
    return calls;
}

bool PluginHarness::WaitForCalls(size_t callMark, const std::string& op, size_t count,
                                 std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<nlohmann::json>& all = Calls();
        // Recounted from callMark on each pass, since the list holds everything collected so far.
        // A count of 0 succeeds on the first pass.
        size_t seen = 0;
        for (size_t at = callMark; at < all.size(); ++at) {
            if (op.empty() || all[at].value("op", "") == op) ++seen;
        }
        if (seen >= count) return true;
        std::this_thread::sleep_for(poll);
    }
    return false;
}

std::vector<nlohmann::json> PluginHarness::CallsOnConnectionOf(size_t callMark,
                                                               const std::string& op) {
    const std::vector<nlohmann::json>& all = Calls();
    // Minus one means no connection found yet; the search stops at the first call named op that
    // carries a connection number.
    int connection = -1;
    for (size_t at = callMark; at < all.size() && connection < 0; ++at) {
        if (all[at].value("op", "") == op) connection = all[at].value("conn", -1);
    }
    std::vector<nlohmann::json> found;
    for (size_t at = callMark; at < all.size(); ++at) {
        // The default here is -2, not -1, so when op was never called, entries without a
        // connection number do not match the -1 and the result is empty.
        if (all[at].value("conn", -2) == connection && all[at].value("op", "") != "Initialize") {
            found.push_back(all[at]);
        }
    }
    return found;
}

std::string PluginHarness::Picture(const nlohmann::json& setImage) {
    return ImageFolder::NameOf(setImage["payload"].value("image", "?"));
}

std::map<std::string, std::string> PluginHarness::LatestPictures(size_t mark) const {
    std::map<std::string, std::string> latest;
    for (const nlohmann::json& message : EventsSince(mark, "setImage")) {
        // Messages are visited oldest first, so a later picture overwrites an earlier one. A
        // context that received no picture since the mark has no entry.
        latest[message.value("context", "")] = Picture(message);
    }
    return latest;
}

bool PluginHarness::Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The condition is asked before the clock is looked at, so it is tried at least once, and once
    // more after the last sleep even if the deadline passed meanwhile.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
