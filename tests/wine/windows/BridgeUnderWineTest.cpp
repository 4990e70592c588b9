// Runs under Wine: the real VorlaneBridge.dll and VorlaneLibrary.dll against
// a vorlane-sim --tcp on Linux, reached over TCP through its endpoint file.
// The Linux test wine_test starts the simulator and this program, with
// VORLANE_AUTOMATION_ENDPOINT naming the endpoint file (a Z: path) and
// VORLANE_CALL_TIMEOUT_MS the bindings' time-out.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AutomationConnection.h"
#include "VorlaneBridge.h"

using automation::AutomationAddress;
using automation::AutomationConnection;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPatience{10000};

std::string Variable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length);
    return fs::path(value).u8string();
}

/// Sets (or, with an empty value, removes) a variable for the bindings made
/// from now on, in both the C runtime's and Windows' copy of the environment.
void SetVariable(const wchar_t* name, const std::string& value) {
    ASSERT_EQ(::_wputenv_s(name, fs::u8path(value).wstring().c_str()), 0);
}

/// The bridge against the simulator: a control connection of its own resets
/// the show before each test and watches what the bridge's binding sends.
class BridgeUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        endpointFile = Variable(L"VORLANE_AUTOMATION_ENDPOINT");
        ASSERT_FALSE(endpointFile.empty()) << "start this program through the Linux test wine_test";
        control.emplace(AutomationAddress::TcpEndpoint(endpointFile), kPatience);
        control->Call("sim.Fault", {"*", "none", 0});
        const std::vector<std::vector<std::string>> layers = {
            {"Wide", "Close"}, {"Intro"}, {}, {"Grüße 東京 🎬"}, {"Wide"}};
        for (int layer = 1; layer <= 5; ++layer) {
            // Emptied first, so that every shot is new: no preview or live left over.
            control->Call("sim.SetLayer", {layer, json::array()});
            control->Call("sim.SetLayer", {layer, layers[static_cast<std::size_t>(layer - 1)]});
        }
        control->Call("StopBroadcast", json::array());
        control->Call("StopRecording", json::array());
        control->Call("SetAutoLive", {false});
        control->Call("sim.Calls", json::array());
    }

    void TearDown() override { SetVariable(L"VORLANE_AUTOMATION_ENDPOINT", endpointFile); }

    /// The operation names the bindings sent since the last look.
    std::vector<std::string> OperationsSent() {
        std::vector<std::string> names;
        for (const json& call : control->Call("sim.Calls", json::array())) {
            names.push_back(call["op"]);
        }
        return names;
    }

    std::string endpointFile;
    std::optional<AutomationConnection> control;
};

}  // namespace

TEST_F(BridgeUnderWine, EveryMemberReachesTheSimulatorAndReturnsItsResult) {
    VorlaneBridge bridge;
    EXPECT_TRUE(bridge.IsVorlaneRunning());
    EXPECT_TRUE(bridge.Initialize());
    EXPECT_TRUE(bridge.SwitchDocument(1));
    EXPECT_FALSE(bridge.SwitchDocument(2));
    EXPECT_FALSE(bridge.SwitchLayer(6));
    ASSERT_TRUE(bridge.SwitchLayer(1));
    EXPECT_EQ(bridge.GetShotCount(), 3);
    EXPECT_EQ(bridge.GetShotNameWithIndex(1), "Clear Layer");
    EXPECT_EQ(bridge.GetShotNameWithIndex(3), "Close");
    EXPECT_EQ(bridge.GetShotNameWithIndex(4), "");
    const int wide = bridge.GetShotIDByIndex(2);
    EXPECT_GT(wide, 0);
    EXPECT_EQ(bridge.GetShotIDByIndex(4), 0);
    EXPECT_EQ(bridge.GetShotIDByName("Wide"), wide);
    EXPECT_TRUE(bridge.SetActiveShot(wide));
    EXPECT_TRUE(bridge.IsActiveShot(wide));
    EXPECT_TRUE(bridge.IsShotIDInPreview(wide));
    EXPECT_FALSE(bridge.IsShotIDLive(wide));
    bridge.Go();
    EXPECT_TRUE(bridge.IsShotIDLive(wide));
    bridge.StartBroadcast();
    EXPECT_TRUE(bridge.IsBroadcasting());
    bridge.StopBroadcast();
    bridge.ToggleBroadcast();
    bridge.StartRecording();
    bridge.StopRecording();
    bridge.ToggleRecord();
    EXPECT_TRUE(bridge.IsRecording());
    bridge.SetAutoLive(true);
    EXPECT_TRUE(bridge.IsAutoLiveOn());
    bridge.GarbageCollect();
    EXPECT_TRUE(bridge.IsVorlaneRunning());  // a new connection after GarbageCollect

    const std::vector<std::string> expected = {
        "IsVorlaneRunning",     "Initialize",           "SwitchDocument",
        "SwitchDocument",       "SwitchLayer",          "SwitchLayer",
        "GetShotCount",         "GetShotNameWithIndex", "GetShotNameWithIndex",
        "GetShotNameWithIndex", "GetShotIDByIndex",     "GetShotIDByIndex",
        "GetShotIDByName",      "SetActiveShot",        "IsActiveShot",
        "IsShotIDInPreview",    "IsShotIDLive",         "Go",
        "IsShotIDLive",         "StartBroadcast",       "IsBroadcasting",
        "StopBroadcast",        "ToggleBroadcast",      "StartRecording",
        "StopRecording",        "ToggleRecord",         "IsRecording",
        "SetAutoLive",          "IsAutoLiveOn",         "IsVorlaneRunning"};
    EXPECT_EQ(OperationsSent(), expected);
    const json state = control->Call("sim.State", json::array());
    EXPECT_EQ(state["layers"][0]["live"], wide);
    EXPECT_EQ(state["broadcasting"], true);
    EXPECT_EQ(state["recording"], true);
    EXPECT_EQ(state["autoLive"], true);
}

TEST_F(BridgeUnderWine, NamesCrossTheBridgeAsUtf8WhateverTheCodePage) {
    // This program, unlike vorlane-keys.exe, declares no code page of its
    // own: the names must come through untouched all the same.
    VorlaneBridge bridge;
    ASSERT_TRUE(bridge.SwitchLayer(4));
    EXPECT_EQ(bridge.GetShotNameWithIndex(2),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xAC");
    const int greeting = bridge.GetShotIDByName("Grüße 東京 🎬");
    EXPECT_GT(greeting, 0);
    EXPECT_EQ(bridge.GetShotIDByName("Gr\xFC\xDF"
                                     "e \x93\x8C\x8B\x9E"),
              0);  // the same name in legacy code pages
}

TEST_F(BridgeUnderWine, AWrongTokenIsRefusedAndEveryMemberIsNeutral) {
    std::string text = automation::ReadEndpointText(endpointFile).value_or("");
    const std::size_t token = text.find("\"token\"");
    ASSERT_NE(token, std::string::npos);
    const std::size_t digit = text.find('"', text.find(':', token)) + 1;
    text[digit] = text[digit] == '0' ? '1' : '0';
    const std::string wrongFile = endpointFile + ".wrong-token.json";
    std::ofstream(fs::u8path(wrongFile), std::ios::binary | std::ios::trunc) << text;
    SetVariable(L"VORLANE_AUTOMATION_ENDPOINT", wrongFile);
    {
        VorlaneBridge bridge;
        EXPECT_FALSE(bridge.IsVorlaneRunning());
        EXPECT_FALSE(bridge.SwitchLayer(1));
        EXPECT_EQ(bridge.GetShotCount(), 0);
        EXPECT_EQ(bridge.GetShotNameWithIndex(1), "");
        bridge.StartBroadcast();
    }
    fs::remove(fs::u8path(wrongFile));
    EXPECT_EQ(OperationsSent(), std::vector<std::string>());
    EXPECT_EQ(control->Call("sim.State", json::array())["broadcasting"], false);

    SetVariable(L"VORLANE_AUTOMATION_ENDPOINT", endpointFile);
    VorlaneBridge bridge;
    EXPECT_TRUE(bridge.IsVorlaneRunning());
}

TEST_F(BridgeUnderWine, AHungCallReturnsItsNeutralValueWithinTheTimeOut) {
    const auto timeout = automation::CallTimeout();
    ASSERT_LT(timeout, std::chrono::milliseconds(5000))
        << "VORLANE_CALL_TIMEOUT_MS should be short here";
    VorlaneBridge bridge;
    ASSERT_TRUE(bridge.IsVorlaneRunning());
    control->Call("sim.Fault", {"IsRecording", "hang", 0});
    control->Call("StartRecording", json::array());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridge.IsRecording());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited, timeout + std::chrono::seconds(5));  // generous: the machine may be busy

    control->Call("sim.Fault", {"IsRecording", "none", 0});
    EXPECT_TRUE(bridge.IsRecording());  // the bridge connects again and stays usable
}

TEST_F(BridgeUnderWine, WithoutAVariableTheEndpointFileIsInLocalAppData) {
    const std::string localAppData = Variable(L"LOCALAPPDATA");
    ASSERT_FALSE(localAppData.empty());
    const fs::path folder = fs::u8path(localAppData) / "Vorlane";
    const fs::path file = folder / "automation-endpoint.json";
    SetVariable(L"VORLANE_AUTOMATION_ENDPOINT", "");
    {
        VorlaneBridge bridge;
        EXPECT_FALSE(bridge.IsVorlaneRunning()) << "no endpoint file there yet";
    }
    fs::create_directories(folder);
    fs::copy_file(fs::u8path(endpointFile), file, fs::copy_options::overwrite_existing);
    {
        VorlaneBridge bridge;
        EXPECT_TRUE(bridge.IsVorlaneRunning());
    }
    fs::remove(file);
}
