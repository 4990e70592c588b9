// The whole vorlane-keys program, started as the host starts it, against a TestHost and the
// real simulator: what only the program shows - its start-up with the pictures it finds,
// its console, its exit, and the frames on the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ImageFolder.h"
#include "PluginProcess.h"
#include "Simulator.h"
#include "TestHost.h"

namespace {

using nlohmann::json;

const char* const kShot = "net.nimbrel.vorlane.shot";
const char* const kRecord = "net.nimbrel.vorlane.record";

std::string Picture(const json& setImage) {
    return ImageFolder::NameOf(setImage["payload"].value("image", "?"));
}

/// Waits for a picture of `context` named `picture`, counting from `from`.
bool WaitForPicture(TestHost& host, const std::string& context, const std::string& picture,
                    size_t from) {
    return host
        .WaitForMessage(
            [&](const json& m) {
                return m.value("event", "") == "setImage" && m.value("context", "") == context &&
                       Picture(m) == picture;
            },
            TestHost::kDefaultTimeout, from)
        .has_value();
}

/// The program ends cleanly once the host goes away, and never wrote to the console.
void ExpectCleanEnd(TestHost& host, PluginProcess& plugin) {
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(plugin.Process().Stderr(), "");
    EXPECT_EQ(plugin.Process().Stdout(), "");
}

/// The program started in `images` and pointed at a simulator whose layer 1 holds
/// `layer1` after its Clear Layer shot.
struct ProgramWithVorlane {
    ProgramWithVorlane(const ImageFolder& images, const std::vector<std::string>& layer1)
        : vorlane(Simulator::ForShow(
              {{"layers", json(std::vector<std::vector<std::string>>{layer1, {}, {}, {}, {}})}})),
          plugin(host, Options(images, vorlane)) {}

    static PluginProcess::Options Options(const ImageFolder& images, const Simulator& vorlane) {
        PluginProcess::Options options;
        options.workingDirectory = images.Path();
        options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
        return options;
    }

    Simulator vorlane;
    TestHost host;
    PluginProcess plugin;
};

TEST(VorlaneKeysEndToEndTest, LaunchPressAndTerminateThroughTheProgram) {
    ImageFolder images;
    ProgramWithVorlane program(images, {"Intro", "Wide"});
    Simulator& vorlane = program.vorlane;
    TestHost& host = program.host;
    PluginProcess& plugin = program.plugin;

    size_t mark = host.MessageCount();
    host.SendEvent("didReceiveSettings", kShot, "k",
                   TestHost::ActionPayload({{"layer", "1"}, {"index", "2"}}));
    host.SendEvent("willAppear", kRecord, "r", TestHost::ActionPayload());
    ASSERT_TRUE(WaitForPicture(host, "r", "", mark));
    host.SendApplicationEvent("applicationDidLaunch");
    ASSERT_TRUE(WaitForPicture(host, "k", "layer1", mark));
    ASSERT_TRUE(WaitForPicture(host, "r", "recordImageOFF", mark));

    vorlane.Call("sim.Calls");
    mark = host.MessageCount();
    host.SendEvent("keyDown", kShot, "k");
    ASSERT_TRUE(WaitForPicture(host, "k", "layer1Preview", mark));
    const json state = vorlane.Call("sim.State");
    EXPECT_EQ(state["layers"][0]["preview"], state["layers"][0]["shots"][2]["id"]);

    mark = host.MessageCount();
    host.SendApplicationEvent("applicationDidTerminate");
    ASSERT_TRUE(WaitForPicture(host, "k", "unmappedLayer1", mark));
    ASSERT_TRUE(WaitForPicture(host, "r", "", mark));
    ExpectCleanEnd(host, plugin);
}

TEST(VorlaneKeysEndToEndTest, ALayerDialBrowsesPushesAndTapsThroughTheProgram) {
    ImageFolder images;
    ProgramWithVorlane program(images, {"Intro", "Wide", "Close"});
    Simulator& vorlane = program.vorlane;
    TestHost& host = program.host;
    const char* const dial = "net.nimbrel.vorlane.layerdial";
    const json place = {{"controller", "Encoder"},
                        {"coordinates", {{"column", 0}, {"row", 0}}},
                        {"settings", {{"layer", "1"}}}};
    const auto withMembers = [&](const json& extra) {
        json payload = place;
        payload.update(extra);
        return payload;
    };
    // A setFeedback since `from` that gives the strip's item `key` this value.
    const auto waitForStrip = [&](const std::string& key, const json& value, size_t from) {
        return host
            .WaitForMessage(
                [&](const json& m) {
                    return m.value("event", "") == "setFeedback" && m.value("context", "") == "d" &&
                           m["payload"].contains(key) && m["payload"][key] == value;
                },
                TestHost::kDefaultTimeout, from)
            .has_value();
    };

    size_t mark = host.MessageCount();
    host.SendEvent("willAppear", dial, "d", place);
    ASSERT_TRUE(host.WaitForEvent("setTriggerDescription", "d", TestHost::kDefaultTimeout, mark));
    host.SendApplicationEvent("applicationDidLaunch");
    const json browse = {{"value", "Push: 0 Clear"}, {"color", "#f5a623"}};
    ASSERT_TRUE(waitForStrip("browse", browse, mark));

    mark = host.MessageCount();
    host.SendEvent("dialRotate", dial, "d", withMembers({{"ticks", 2}, {"pressed", false}}));
    ASSERT_TRUE(waitForStrip("browse", {{"value", "Push: 2 Wide"}, {"color", "#f5a623"}}, mark));
    host.SendEvent("dialDown", dial, "d", place);
    host.SendEvent("dialUp", dial, "d", place);
    ASSERT_TRUE(waitForStrip("preview", {{"value", "PVW 2 Wide"}, {"color", "#2fdc5f"}}, mark));
    json state = vorlane.Call("sim.State");
    EXPECT_EQ(state["layers"][0]["preview"], state["layers"][0]["shots"][2]["id"]);

    mark = host.MessageCount();
    host.SendEvent("touchTap", dial, "d", withMembers({{"tapPos", {100, 50}}, {"hold", false}}));
    ASSERT_TRUE(waitForStrip("live", {{"value", "LIVE 2 Wide"}, {"color", "#ff3b30"}}, mark));
    state = vorlane.Call("sim.State");
    EXPECT_EQ(state["layers"][0]["live"], state["layers"][0]["shots"][2]["id"]);
    ExpectCleanEnd(host, program.plugin);
}

TEST(VorlaneKeysEndToEndTest, WithoutAnImagesFolderEveryPictureIsEmpty) {
    ImageFolder folder;  // only used for its temporary directory
    const std::string empty = folder.Path() + "/empty";
    std::filesystem::create_directory(empty);
    TestHost host;
    PluginProcess::Options options;
    options.workingDirectory = empty;
    PluginProcess plugin(host, options);
    const size_t mark = host.MessageCount();
    host.SendEvent("didReceiveSettings", kShot, "k",
                   TestHost::ActionPayload({{"layer", "1"}, {"index", "1"}}));
    host.SendEvent("willAppear", kRecord, "r", TestHost::ActionPayload());
    ASSERT_TRUE(host.WaitForEvent("setImage", "r", TestHost::kDefaultTimeout, mark));
    const std::vector<json> messages = host.Messages();
    size_t shotImages = 0;
    for (size_t at = mark; at < messages.size(); ++at) {
        if (messages[at].value("event", "") != "setImage") continue;
        EXPECT_EQ(messages[at]["payload"]["image"], "") << messages[at];
        shotImages += messages[at].value("context", "") == "k";
    }
    // Both pictures of the settings are the same empty one: sent once.
    EXPECT_EQ(shotImages, 1u);
    ExpectCleanEnd(host, plugin);
}

TEST(VorlaneKeysEndToEndTest, PicturesThatAreNotFilesAreMissingPicturesAndNothingMore) {
    // A directory and a FIFO where pictures should be: the program starts at once (a FIFO
    // without a writer would block a plain open for ever) and says nothing on the console.
    ImageFolder images({"layer1", "recordImageOFF"});
    std::filesystem::create_directory(images.Path() + "/Images/layer1@2x.png");
    ASSERT_EQ(mkfifo((images.Path() + "/Images/recordImageOFF@2x.png").c_str(), 0600), 0);
    ProgramWithVorlane program(images, {"Intro"});
    TestHost& host = program.host;
    PluginProcess& plugin = program.plugin;

    size_t mark = host.MessageCount();
    host.SendEvent("didReceiveSettings", kShot, "k",
                   TestHost::ActionPayload({{"layer", "1"}, {"index", "1"}}));
    host.SendEvent("willAppear", kRecord, "r", TestHost::ActionPayload());
    ASSERT_TRUE(WaitForPicture(host, "k", "unmappedLayer1", mark));
    mark = host.MessageCount();
    host.SendApplicationEvent("applicationDidLaunch");
    // Linked: the shot key's plain picture and the record key's "off" one are empty, the
    // others are there.
    ASSERT_TRUE(WaitForPicture(host, "k", "", mark));
    mark = host.MessageCount();
    host.SendEvent("keyDown", kShot, "k");
    ASSERT_TRUE(WaitForPicture(host, "k", "layer1Preview", mark));
    host.SendEvent("keyDown", kRecord, "r");
    ASSERT_TRUE(WaitForPicture(host, "r", "recordImage", mark));
    mark = host.MessageCount();
    host.SendEvent("keyDown", kRecord, "r");
    ASSERT_TRUE(WaitForPicture(host, "r", "", mark));
    ExpectCleanEnd(host, plugin);
}

}  // namespace
