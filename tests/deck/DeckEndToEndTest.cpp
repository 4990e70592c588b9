// The whole system as a person runs it with `make demo`: the virtual deck
// hosting the real plugin folder (vorlane-keys with its bridge and binding),
// driving the real simulated Vorlane.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "BuildPaths.h"
#include "DeckPeer.h"
#include "DeckProcess.h"
#include "Simulator.h"

namespace {

using nlohmann::json;

constexpr const char* kShot = "net.nimbrel.vorlane.shot";

// Encodes with padding, so the text can be compared with the image the deck reports. Three bytes
// form 24 bits, read as four 6-bit indexes into the alphabet. For "Hi" (0x48 0x69) the indexes are
// 18, 6 and 36, which gives "SGk" and one "=".
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t position = 0;
    // Written as an addition because `bytes.size() - 2` would wrap around for fewer than two
    // bytes.
    for (; position + 2 < bytes.size(); position += 3) {
        // Without the casts a byte above 0x7F could be negative where char is signed, and its sign
        // bits would spoil the bytes beside it.
        unsigned value = static_cast<unsigned char>(bytes[position]) << 16 |
                         static_cast<unsigned char>(bytes[position + 1]) << 8 |
                         static_cast<unsigned char>(bytes[position + 2]);
        for (int shift : {18, 12, 6, 0}) text.push_back(kAlphabet[(value >> shift) & 63]);
    }
    // One or two bytes are left. One gives two characters and "==", two give three characters and
    // "=".
    if (position < bytes.size()) {
        unsigned value = static_cast<unsigned char>(bytes[position]) << 16;
        if (position + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[position + 1]) << 8;
        text.push_back(kAlphabet[(value >> 18) & 63]);
        text.push_back(kAlphabet[(value >> 12) & 63]);
        text.push_back(position + 1 < bytes.size() ? kAlphabet[(value >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

/// The data URL the plugin sends for one of its key pictures.
std::string Picture(const std::string& name) {
    const std::string bytes = ReadFile(build_paths::PluginFolder() + "/Images/" + name + "@2x.png");
    // Reports an unreadable picture by name. Otherwise the expected URL would be a bare prefix,
    // and the test would only show a wait that ran out.
    EXPECT_FALSE(bytes.empty()) << name;
    return "data:image/png;base64," + Base64(bytes);
}

class DeckEndToEndTest : public ::testing::Test {
protected:
    // The order matters: the simulator comes first because its socket path goes into the deck's
    // tuning, and the page needs a deck to connect to. Waiting for the log line holds the test
    // body back until polling is starting.
    void SetUp() override {
        vorlane = std::make_unique<Simulator>();
        DeckTuning tuning;
        tuning.socketPath = vorlane->SocketPath();
        deck = std::make_unique<DeckProcess>(build_paths::PluginFolder(), folder / "profile.json",
                                             tuning);
        page = std::make_unique<DeckPeer>(*deck);
        ASSERT_TRUE(page->WaitForLog("Starting polling thread for Vorlane"));
    }

    /// Waits until the key at column, row shows `image`.
    bool Shows(int column, int row, const std::string& image, std::size_t after = 0) {
        // With `after` at 0 a picture shown at any earlier time counts. To prove a change, a test
        // takes `page->Count()` before it acts and passes that, so an older message with the same
        // picture cannot satisfy the wait.
        return page
            ->WaitForAfter(after,
                           [&](const json& message) {
                               // The type is tested first, so "key" is looked up only in messages
                               // of that type; `value` supplies "" for messages that have no type
                               // at all.
                               return message.value("type", "") == "key" &&
                                      message["key"]["column"] == column &&
                                      message["key"]["row"] == row &&
                                      message["key"]["image"] == image;
                           })
            .has_value();
    }

    // Returns the context the deck gave the new key, which a settings page must quote to register
    // for it and to set its settings. An empty string means no matching key message came in time.
    std::string PlaceShotKey(int column, int row) {
        const std::size_t before = page->Count();
        page->Send({{"type", "place"}, {"column", column}, {"row", row}, {"action", kShot}});
        auto placed = page->WaitForAfter(before, [&](const json& message) {
            return message.value("type", "") == "key" && message["key"]["column"] == column &&
                   message["key"]["row"] == row && message["key"]["action"] == kShot;
        });
        return placed ? (*placed)["key"]["context"].get<std::string>() : "";
    }

    // Takes the layer counted from 1 and returns the identifier of the first shot with that name,
    // or -1 if there is none. It asks the simulator, so expected values do not depend on the
    // plugin or the deck.
    int ShotId(int layer, const std::string& name) {
        const json state = vorlane->Call("sim.State");
        for (const auto& shot : state["layers"][layer - 1]["shots"]) {
            if (shot["name"] == name) return shot["id"];
        }
        return -1;
    }

    // Members are destroyed in reverse order: page, deck, simulator, folder. The deck thus goes
    // away while the simulator and the folder with its profile still exist, so keep this order.
    TemporaryFolder folder;
    std::unique_ptr<Simulator> vorlane;
    std::unique_ptr<DeckProcess> deck;
    std::unique_ptr<DeckPeer> page;
};

TEST_F(DeckEndToEndTest, ASettingsPageChoosesAShotByNameAndAPressPutsItInPreview) {
    const std::string context = PlaceShotKey(1, 0);
    ASSERT_FALSE(context.empty());

    // The page gets the names the plugin has read so far; on a loaded machine its
    // first read of Vorlane may still be under way, so open it again until it has.
    std::unique_ptr<DeckPeer> opened;
    json list = json::array();
    const auto deadline = std::chrono::steady_clock::now() + DeckPeer::kTimeout;
    // Every round opens a new peer, so the wait cannot be met by the empty list an earlier one
    // received. The deadline bounds the retries, and a list that is still empty then fails the two
    // searches below.
    while (list.empty() && std::chrono::steady_clock::now() < deadline) {
        opened = std::make_unique<DeckPeer>(*deck, "/");
        opened->Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
        auto names = opened->WaitFor([](const json& message) {
            return message.value("event", "") == "sendToPropertyInspector";
        });
        ASSERT_TRUE(names);
        list = (*names)["payload"]["names"];
        if (list.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DeckPeer& inspector = *opened;
    EXPECT_NE(std::find(list.begin(), list.end(), "Camera 2 Host"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "Clear Layer 1"), list.end());

    // Chosen by name; the plugin finds where the shot is and writes that back,
    // and the deck passes it on to the open page.
    inspector.Send(
        {{"event", "setSettings"},
         {"context", context},
         {"payload",
          {{"mode", "name"}, {"layer", "1"}, {"index", "0"}, {"name", "Camera 2 Host"}}}});
    // The settings were sent with index "0", so waiting for "2" passes over any message that still
    // has the old index.
    auto resolved = inspector.WaitFor([](const json& message) {
        return message.value("event", "") == "didReceiveSettings" &&
               message["payload"]["settings"].value("index", "") == "2";
    });
    ASSERT_TRUE(resolved);
    // Compares the whole object: resolving the name may change the index and nothing else.
    EXPECT_EQ((*resolved)["payload"]["settings"],
              json({{"mode", "name"}, {"layer", "1"}, {"index", "2"}, {"name", "Camera 2 Host"}}));
    ASSERT_TRUE(Shows(1, 0, Picture("layer1")));

    // Taken before the press, so both later waits look only at what the press brought about.
    const std::size_t before = page->Count();
    page->Send({{"type", "keyDown"}, {"column", 1}, {"row", 0}});
    page->Send({{"type", "keyUp"}, {"column", 1}, {"row", 0}});
    EXPECT_TRUE(Shows(1, 0, Picture("layer1Preview"), before));
    EXPECT_EQ(vorlane->Call("sim.State")["layers"][0]["preview"], ShotId(1, "Camera 2 Host"));
    // The page's view of Vorlane follows.
    const int shot = ShotId(1, "Camera 2 Host");
    // The state is checked to be an object before its layers are read, because a message may come
    // without one.
    EXPECT_TRUE(page->WaitForAfter(before, [&](const json& message) {
        return message.value("type", "") == "vorlane" && message["vorlane"]["state"].is_object() &&
               message["vorlane"]["state"]["layers"][0]["preview"] == shot;
    }));
}

TEST_F(DeckEndToEndTest, KeysGoUnmappedWhileVorlaneIsAwayAndRecoverWhenItIsBack) {
    const std::string context = PlaceShotKey(0, 1);
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    inspector.Send(
        {{"event", "setSettings"},
         {"context", context},
         {"payload", {{"mode", "position"}, {"layer", "2"}, {"index", "1"}, {"name", ""}}}});
    // The key must show its mapped picture first; otherwise the change to the unmapped one would
    // prove nothing.
    ASSERT_TRUE(Shows(0, 1, Picture("layer2")));

    // Stopped from the page, as a person would.
    std::size_t before = page->Count();
    page->Send({{"type", "stopVorlane"}});
    EXPECT_TRUE(page->WaitForLog("Vorlane stopped answering."));
    EXPECT_TRUE(Shows(0, 1, Picture("unmappedLayer2"), before));
    EXPECT_TRUE(page->WaitForLog("ApplicationDidTerminate"));

    before = page->Count();
    // The count was taken just before, so the mapped picture must be painted anew; the one from
    // the start of the test does not count.
    vorlane->Restart();
    EXPECT_TRUE(Shows(0, 1, Picture("layer2"), before));
    // No keyUp follows: pressing the key down is enough to put the shot in preview.
    page->Send({{"type", "keyDown"}, {"column", 0}, {"row", 1}});
    EXPECT_TRUE(Shows(0, 1, Picture("layer2Preview"), before));
}

TEST_F(DeckEndToEndTest, ThePageStartsASimulatedVorlaneWhenNoneRuns) {
    vorlane->Stop();
    // Waits until the deck has noticed the loss, so the start request is not made while it still
    // believes Vorlane is answering.
    ASSERT_TRUE(page->WaitForLog("Vorlane stopped answering."));
    const std::size_t before = page->Count();
    page->Send({{"type", "startVorlane"}});
    // "answering" is tested before the state, so the layers are counted only once the new
    // simulator responds.
    EXPECT_TRUE(page->WaitForAfter(before, [](const json& message) {
        return message.value("type", "") == "vorlane" && message["vorlane"]["answering"] == true &&
               message["vorlane"]["state"]["layers"].size() == 5;
    }));
    EXPECT_TRUE(page->WaitForLog("Starting the simulated Vorlane"));
    // The deck ends the simulator it started when it stops itself.
    EXPECT_EQ(deck->Stop(), 0);
    // The call must fail after the deck has stopped: an answer would mean that a simulator was
    // still running on the socket.
    EXPECT_THROW(vorlane->Call("sim.State"), std::exception);
}

TEST_F(DeckEndToEndTest, AKilledPluginIsRestartedAndItsKeysWorkAgain) {
    const std::string context = PlaceShotKey(2, 2);
    DeckPeer inspector(*deck, "/");
    inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
    inspector.Send(
        {{"event", "setSettings"},
         {"context", context},
         {"payload", {{"mode", "position"}, {"layer", "3"}, {"index", "2"}, {"name", ""}}}});
    ASSERT_TRUE(Shows(2, 2, Picture("layer3")));
    const int pid = page->WaitForConnectedPlugin().value_or(0);
    // Must stay fatal. With the fallback of 0, `kill` would signal the test's own process group
    // instead of the plugin.
    ASSERT_GT(pid, 0);

    std::size_t before = page->Count();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(page->WaitForLog("The plugin was ended by signal 9; restarting it in 300 ms."));
    // The different pid tells the new plugin from the killed one, whose own messages also say
    // "connected". The wait gives an index instead of the message, so the next one can start from
    // that point and ignore what the old plugin painted.
    auto restarted = page->WaitForIndex(before, [&](const json& m) {
        return m.value("type", "") == "plugin" && m["plugin"]["connected"] == true &&
               m["plugin"]["pid"] != pid;
    });
    ASSERT_TRUE(restarted);
    before = *restarted;
    // The new plugin repaints the key from its stored settings. It ignores
    // presses until its first look at Vorlane has found the shot, so press
    // as an operator would: again, until the key turns green.
    EXPECT_TRUE(Shows(2, 2, Picture("layer3"), before));
    bool preview = false;
    // Up to 20 presses with a wait of at most one second each, so about 20 seconds before giving
    // up. The count is taken again for each press, and the loop ends at the first preview picture.
    for (int attempt = 0; attempt < 20 && !preview; ++attempt) {
        const std::size_t pressed = page->Count();
        page->Send({{"type", "keyDown"}, {"column", 2}, {"row", 2}});
        page->Send({{"type", "keyUp"}, {"column", 2}, {"row", 2}});
        // Only the picture is compared, not column and row, which is enough while this test places
        // a single key.
        preview = page->WaitForAfter(
                          pressed,
                          [&](const json& message) {
                              return message.value("type", "") == "key" &&
                                     message["key"]["image"] == Picture("layer3Preview");
                          },
                          std::chrono::milliseconds(1000))
                      .has_value();
    }
    EXPECT_TRUE(preview);
    // Index 2 in the simulator's array is layer 3, and position 2 there must be "Lower Third
    // Guest".
    EXPECT_EQ(vorlane->Call("sim.State")["layers"][2]["preview"], ShotId(3, "Lower Third Guest"));
}

// A show of very many shots, and very long names: the deck's panel shows what keys can
// select, and the deck grows with that, not with the show. (Half a million shots once
// took it past a gigabyte, and every look sent each page the whole show again.)
TEST(DeckWithALargeShowTest, ThePanelShowsWhatKeysCanSelectAndTheDeckStaysSmall) {
    constexpr int kShotsPerLayer = 40000;
    json layers = json::array();
    for (int layer = 1; layer <= 5; ++layer) {
        json names = json::array();
        for (int shot = 1; shot <= kShotsPerLayer; ++shot) {
            names.push_back("Shot " + std::to_string(shot) + " of layer " + std::to_string(layer));
        }
        layers.push_back(std::move(names));
    }
    layers[1][0] = "Long " + std::string(100000, 'n');
    Simulator vorlane(Simulator::ForShow({{"layers", layers}}));
    TemporaryFolder folder;
    DeckTuning tuning;
    tuning.socketPath = vorlane.SocketPath();
    tuning.environment = ChildProcess::MemoryAsKeptEnvironment();
    // Writing out so large a state may take the simulator seconds on a loaded machine.
    tuning.environment.emplace_back("VORLANE_CALL_TIMEOUT_MS", "20000");
    DeckProcess deck(EchoPluginFolder(), folder / "profile.json", tuning);
    DeckPeer page(deck);
    const auto shown = page.WaitFor(
        [](const json& message) {
            return message.value("type", "") == "vorlane" &&
                   message["vorlane"].value("answering", false) &&
                   message["vorlane"]["state"].is_object();
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(shown);
    const json& state = (*shown)["vorlane"]["state"];
    ASSERT_EQ(state["layers"].size(), 5u);
    for (const json& layer : state["layers"]) {
        EXPECT_EQ(layer["shots"].size(), 128u);
        // The Clear Layer shot and every shot after it are counted.
        EXPECT_EQ(layer["shotsLeftOut"], kShotsPerLayer + 1 - 128);
    }
    const std::string longName = state["layers"][1]["shots"][1]["name"];
    EXPECT_EQ(longName, "Long " + std::string(8 * 1024 - 5, 'n'));
    EXPECT_LT(shown->dump().size(), 64u * 1024);
    // Several looks later the log has said it once.
    ASSERT_TRUE(page.WaitForLog("Vorlane lists more shots than the deck shows"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::size_t said = 0;
    for (const json& message : page.Messages()) {
        if (message.value("type", "") == "log" &&
            message["line"].value("text", "").find("more shots than the deck shows") !=
                std::string::npos) {
            ++said;
        }
    }
    EXPECT_EQ(said, 1u);
    // The show's state is about 11 MB of text a look.
    EXPECT_LT(ProcessStatus(deck.Process().Pid(), "VmHWM"), 160 * 1024);
}

}  // namespace
