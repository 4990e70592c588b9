// The real vorlane-keys program against a host that shows far more keys and dials than any
// set of devices has: the program serves as many as it says it does, refuses the rest with
// one log line, and grows with what it serves, not with what it is shown.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "PluginProcess.h"
#include "TestHost.h"

namespace {

using nlohmann::json;

constexpr const char* kDial = "net.nimbrel.vorlane.layerdial";
constexpr const char* kShot = "net.nimbrel.vorlane.shot";
constexpr const char* kRecord = "net.nimbrel.vorlane.record";
constexpr const char* kTooMany =
    "The host shows more keys than the plugin serves: at most 1024 keys and 128 dials at once; "
    "the others stay blank";

std::size_t LinesSaying(const TestHost& host, const std::string& text) {
    std::size_t count = 0;
    for (const json& message : host.Messages()) {
        if (message.value("event", "") == "logMessage" && message.is_object() &&
            message["payload"].value("message", "") == text) {
            ++count;
        }
    }
    return count;
}

TEST(HostileHostTest, KeysAndDialsBeyondWhatAnyDevicesShowAreRefused) {
    TestHost host;
    PluginProcess::Options options;
    options.environment = ChildProcess::MemoryAsKeptEnvironment();
    PluginProcess plugin(host, options);
    // A hundred thousand dials once took the program to 240 MB.
    struct Case {
        const char* action;
        const char* prefix;
        int count;
        std::size_t served;
    };
    for (const Case& flood :
         {Case{kDial, "dial", 100000, 128}, Case{kShot, "shot", 20000, 1024 - 128}}) {
        SCOPED_TRACE(flood.action);
        const json payload = TestHost::ActionPayload({{"layer", "1"}, {"index", "1"}});
        for (int index = 0; index < flood.count; ++index) {
            host.SendEvent("willAppear", flood.action, flood.prefix + std::to_string(index),
                           payload);
        }
        // The last one served shows its picture; the first one refused never does.
        const std::string lastServed = flood.prefix + std::to_string(flood.served - 1);
        const std::string firstRefused = flood.prefix + std::to_string(flood.served);
        const std::string lastSent = flood.prefix + std::to_string(flood.count - 1);
        const char* shows = flood.action == std::string(kDial) ? "setFeedback" : "getSettings";
        EXPECT_TRUE(host.WaitForEvent(shows, lastServed, std::chrono::seconds(60)));
        // The host's messages are handled in order: once the last key served is shown again,
        // the whole flood has been handled.
        const std::size_t mark = host.MessageCount();
        host.SendEvent("willAppear", flood.action, lastServed, payload);
        ASSERT_TRUE(host.WaitForEvent(shows, lastServed, std::chrono::seconds(60), mark));
        for (const std::string& refused : {firstRefused, lastSent}) {
            for (const json& message : host.Messages()) {
                EXPECT_NE(message.value("context", ""), refused) << message.dump();
            }
        }
    }
    EXPECT_EQ(LinesSaying(host, kTooMany), 1u);
    EXPECT_LT(plugin.Process().ResidentKilobytes(), 64 * 1024);

    // A dial that leaves makes room for another.
    host.SendEvent("willDisappear", kDial, "dial0", TestHost::ActionPayload());
    host.SendEvent("willDisappear", kShot, "shot0", TestHost::ActionPayload());
    const std::size_t mark = host.MessageCount();
    host.SendEvent("willAppear", kDial, "late", TestHost::ActionPayload({{"layer", "2"}}));
    EXPECT_TRUE(host.WaitForEvent("setFeedback", "late", std::chrono::seconds(20), mark));
    ASSERT_TRUE(plugin.Process().Running());
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(std::chrono::seconds(30)), 0);
}

}  // namespace
