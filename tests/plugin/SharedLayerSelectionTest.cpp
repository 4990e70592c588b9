// A key press that lands in the middle of a catalogue read, against a Vorlane whose layer
// selection is one for all of its callers: each of the two must act on its own layer.
// The plugin runs in-process over a copy of the bridge that loads the scripted fake
// binding, which plays such a Vorlane here.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "ButtonImageSet.h"
#include "EventDispatcher.h"
#include "FakeBindingScript.h"
#include "RecordingHost.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

/// A tiny Vorlane: five layers of named shots, identifier layer * 100 + position, one
/// preview per layer, and one selected layer shared by every binding object.
class SharedSelectionVorlane {
public:
    /// One call as Vorlane saw it: the binding object, the operation, its argument, and
    /// the layer that was selected when it ran.
    struct Seen {
        int object;
        std::string what;
        int argument;
        int selected;
    };

    explicit SharedSelectionVorlane(std::array<std::vector<std::string>, 5> layers)
        : layers(std::move(layers)) {}

    void SetCallTime(std::chrono::milliseconds time) {
        std::lock_guard<std::mutex> lock(mutex);
        callTime = time;
    }

    fake_binding::Answer Respond(const fake_binding::Event& event) {
        std::chrono::milliseconds time;
        {
            std::lock_guard<std::mutex> lock(mutex);
            time = callTime;
        }
        std::this_thread::sleep_for(time);
        std::lock_guard<std::mutex> lock(mutex);
        const int argument = event.argument.empty() ? 0 : std::stoi(event.argument);
        seen.push_back({event.object, event.what, argument, selected});
        fake_binding::Answer answer;
        answer.boolResult = true;
        answer.intResult = 0;
        answer.nameResult = std::nullopt;
        const auto& op = event.what;
        if (op == "SwitchLayer") {
            answer.boolResult = argument >= 1 && argument <= 5;
            if (answer.boolResult) selected = argument;
        } else if (op == "GetShotCount") {
            answer.intResult = selected == 0 ? 0 : static_cast<int>(Layer(selected).size());
        } else if (op == "GetShotNameWithIndex") {
            if (Exists(selected, argument)) {
                const std::string& name = Layer(selected)[static_cast<size_t>(argument - 1)];
                answer.nameResult = std::u16string(name.begin(), name.end());
            }
        } else if (op == "GetShotIDByIndex") {
            answer.intResult = Exists(selected, argument) ? selected * 100 + argument : 0;
        } else if (op == "SetActiveShot") {
            answer.boolResult = Exists(argument / 100, argument % 100);
            if (answer.boolResult) preview[static_cast<size_t>(argument / 100 - 1)] = argument;
        } else if (op == "IsShotIDInPreview" || op == "IsActiveShot") {
            answer.boolResult = argument >= 100 && argument < 600 &&
                                preview[static_cast<size_t>(argument / 100 - 1)] == argument;
        } else if (op == "IsShotIDLive" || op == "IsBroadcasting" || op == "IsRecording" ||
                   op == "IsAutoLiveOn") {
            answer.boolResult = false;
        }
        return answer;
    }

    std::vector<Seen> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    int Preview(int layer) const {
        std::lock_guard<std::mutex> lock(mutex);
        return preview[static_cast<size_t>(layer - 1)];
    }

private:
    const std::vector<std::string>& Layer(int layer) const {
        return layers[static_cast<size_t>(layer - 1)];
    }
    bool Exists(int layer, int position) const {
        return layer >= 1 && layer <= 5 && position >= 1 &&
               position <= static_cast<int>(Layer(layer).size());
    }

    const std::array<std::vector<std::string>, 5> layers;
    mutable std::mutex mutex;
    std::chrono::milliseconds callTime{0};
    int selected = 0;
    std::array<int, 5> preview{};
    std::vector<Seen> seen;
};

std::vector<std::string> Layer(int layer, int shots) {
    std::vector<std::string> names{"Clear Layer"};
    for (int shot = 1; shot < shots; ++shot) {
        names.push_back("L" + std::to_string(layer) + "-" + std::to_string(shot));
    }
    return names;
}

void Send(VorlanePlugin& plugin, const json& message) {
    DispatchMessage(websocketpp::frame::opcode::text, message.dump(), plugin);
}

void Press(VorlanePlugin& plugin, const std::string& context) {
    Send(plugin, {{"event", "keyDown"},
                  {"action", "net.nimbrel.vorlane.shot"},
                  {"context", context},
                  {"payload", json::object()}});
}

TEST(SharedLayerSelectionTest, APressDuringAReadAndTheReadEachActOnTheirOwnLayer) {
    SharedSelectionVorlane vorlane(
        {Layer(1, 30), Layer(2, 30), Layer(3, 5), Layer(4, 1), Layer(5, 1)});
    fake_binding::Reset();
    fake_binding::SetScript({});
    fake_binding::SetResponder(
        [&vorlane](const fake_binding::Event& event) { return vorlane.Respond(event); });

    RecordingHost host;
    VorlanePlugin::Options options;
    options.pollInterval = 20ms;
    {
        VorlanePlugin plugin(
            host, [] { return std::make_shared<VorlaneBridge>(); }, ButtonImageSet("/nonexistent"),
            options);
        Send(plugin, {{"event", "didReceiveSettings"},
                      {"action", "net.nimbrel.vorlane.shot"},
                      {"context", "k3"},
                      {"payload", {{"settings", {{"mode", ""}, {"layer", "3"}, {"index", "2"}}}}}});
        Send(plugin, {{"event", "applicationDidLaunch"}, {"payload", json::object()}});
        ASSERT_TRUE(host.WaitForMessage([](const json& message) {
            return message.value("event", "") == "logMessage" &&
                   message["payload"].value("message", "") == "Starting polling thread for Vorlane";
        }));
        // Once a whole cycle has read the catalogue, the key is usable.
        const auto wholeReads = [&] {
            size_t reads = 0;
            for (const auto& call : vorlane.Calls()) reads += call.what == "IsAutoLiveOn";
            return reads;
        };
        while (wholeReads() < 1) std::this_thread::sleep_for(5ms);

        // Slow calls: one shot takes 8 ms to read, a layer of thirty about a quarter of a
        // second. A settings page open meanwhile has every layer read whole, again and
        // again: presses land all over the reads.
        vorlane.SetCallTime(2ms);
        for (int press = 0; press < 12; ++press) {
            Send(plugin, {{"event", "propertyInspectorDidAppear"},
                          {"action", "net.nimbrel.vorlane.shot"},
                          {"context", "k3"}});
            std::this_thread::sleep_for(37ms);
            Press(plugin, "k3");
        }
        plugin.WaitForPresses();
        const size_t before = wholeReads();
        while (wholeReads() < before + 1) std::this_thread::sleep_for(5ms);
        Send(plugin, {{"event", "applicationDidTerminate"}, {"payload", json::object()}});
    }
    fake_binding::SetResponder(nullptr);

    // Binding object 1 is the plugin's own bridge (presses), 2 the polling thread's (reads).
    int readerLayer = 0;
    int pressesInsideALayer = 0;
    int pressGroups = 0;
    bool pressSinceReaderCall = false;
    for (const SharedSelectionVorlane::Seen& call : vorlane.Calls()) {
        const std::string where = std::to_string(call.object) + " " + call.what + "(" +
                                  std::to_string(call.argument) + ") on " +
                                  std::to_string(call.selected);
        if (call.object == 1 && call.what == "SwitchLayer") {
            ++pressGroups;
            pressSinceReaderCall = true;
        }
        if (call.object == 1 && (call.what == "GetShotIDByIndex" || call.what == "SetActiveShot")) {
            EXPECT_EQ(call.selected, 3) << where;
            if (call.what == "SetActiveShot") {
                EXPECT_EQ(call.argument, 303) << where;
            }
        }
        if (call.object != 2) continue;
        if (call.what == "SwitchLayer") {
            // A reader that switches back to the layer it was on was cut into by a press.
            if (pressSinceReaderCall && call.argument == readerLayer) ++pressesInsideALayer;
            readerLayer = call.argument;
        } else if (call.what == "GetShotCount" || call.what == "GetShotNameWithIndex" ||
                   call.what == "GetShotIDByIndex") {
            EXPECT_EQ(call.selected, readerLayer) << where;
        }
        pressSinceReaderCall = false;
    }
    EXPECT_EQ(pressGroups, 12);
    EXPECT_GE(pressesInsideALayer, 1);
    EXPECT_EQ(vorlane.Preview(3), 303);
    EXPECT_EQ(vorlane.Preview(1), 0);
    EXPECT_EQ(vorlane.Preview(2), 0);
}

}  // namespace
