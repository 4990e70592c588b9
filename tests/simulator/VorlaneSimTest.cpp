// The simulated Vorlane as a real process on a real socket.

#include "AutomationConnection.h"
#include "Simulator.h"

#include <gtest/gtest.h>

using automation::AutomationConnection;
using automation::Operation;
using nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kPatience{10000};

/// The reply to one raw line, or "closed" when the simulator ended the
/// connection (which may already show while the line is being sent).
json ReplyTo(AutomationConnection& client, const std::string& line) {
    try {
        client.SendRaw(line);
    } catch (const automation::AutomationError& error) {
        if (error.GetKind() != automation::AutomationError::Kind::Closed) throw;
        return json("closed");
    }
    const std::optional<std::string> reply = client.ReceiveLine(kPatience);
    if (!reply) return json("closed");
    return json::parse(*reply);
}

}  // namespace

TEST(VorlaneSim, MalformedRequestsGetErrorRepliesAndTheConnectionStays) {
    Simulator vorlane;
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    struct Case {
        const char* line;
        json expectedId;
    };
    const Case cases[] = {
        {"not json\n", nullptr},
        {"[1,2]\n", nullptr},
        {"\n", nullptr},
        {"{\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":-1,\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":1.5,\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":\"7\",\"op\":\"Go\",\"args\":[]}\n", nullptr},
        {"{\"id\":8,\"args\":[]}\n", 8},
        {"{\"id\":9,\"op\":5,\"args\":[]}\n", 9},
        {"{\"id\":10,\"op\":\"NoSuchThing\",\"args\":[]}\n", 10},
        {"{\"id\":11,\"op\":\"Go\"}\n", 11},
        {"{\"id\":12,\"op\":\"Go\",\"args\":{}}\n", 12},
        {"{\"id\":13,\"op\":\"SwitchLayer\",\"args\":[]}\n", 13},
        {"{\"id\":14,\"op\":\"SwitchLayer\",\"args\":[1,2]}\n", 14},
        {"{\"id\":15,\"op\":\"SwitchLayer\",\"args\":[\"1\"]}\n", 15},
        {"{\"id\":16,\"op\":\"SwitchLayer\",\"args\":[1.5]}\n", 16},
        {"{\"id\":17,\"op\":\"SwitchLayer\",\"args\":[4294967297]}\n", 17},
        {"{\"id\":18,\"op\":\"SetAutoLive\",\"args\":[1]}\n", 18},
        {"{\"id\":19,\"op\":\"GetShotIDByName\",\"args\":[null]}\n", 19},
        {"{\"id\":20,\"op\":\"sim.SetLayer\",\"args\":[1,[\"a\",2]]}\n", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const json reply = ReplyTo(client, c.line);
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["id"], c.expectedId);
        EXPECT_TRUE(reply["error"].is_string());
        EXPECT_FALSE(reply.contains("result"));
    }
    EXPECT_EQ(ReplyTo(client, "{\"id\":99,\"op\":\"IsVorlaneRunning\",\"args\":[]}\n"),
              json({{"id", 99}, {"result", true}}));
}

TEST(VorlaneSim, ALineBeyondOneMebibyteEndsTheConnection) {
    Simulator vorlane;
    AutomationConnection client(vorlane.SocketPath(), kPatience);
    // Exactly the limit is still a line: it is answered (with an error).
    std::string longest(std::size_t{1} << 20, ' ');
    EXPECT_TRUE(ReplyTo(client, longest + "\n").contains("error"));
    EXPECT_EQ(ReplyTo(client, std::string((std::size_t{1} << 20) + 1, ' ') + "\n"), json("closed"));
    // Others are still served.
    EXPECT_EQ(vorlane.Call("IsVorlaneRunning"), json(true));
}
