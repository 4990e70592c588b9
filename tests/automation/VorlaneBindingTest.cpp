// libVorlaneLibrary.so's VorlaneBinding against the real simulator.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Simulator.h"
#include "VorlaneBinding.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

/// A simulator with a small show, and the environment that sends new
/// bindings to it with a short call time-out.
class Binding : public ::testing::Test {
protected:
    // Serves both as the time-out given to the bindings and as the least time a hung call has to
    // last.
    static constexpr auto kTimeout = 500ms;

    void SetUp() override {
        // The simulator is a fixture member, so it is already constructed here and its socket path
        // is known. The variables have to be set before a test body makes its binding.
        ASSERT_EQ(::setenv("VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath().c_str(), 1), 0);
        ASSERT_EQ(::setenv("VORLANE_CALL_TIMEOUT_MS", std::to_string(kTimeout.count()).c_str(), 1),
                  0);
    }
    void TearDown() override {
        ::unsetenv("VORLANE_AUTOMATION_SOCKET");
        ::unsetenv("VORLANE_CALL_TIMEOUT_MS");
    }

    /// The connection numbers of the binding requests since the last look.
    std::set<int> ConnectionsUsed() {
        // A set folds repeated numbers together, so its size tells how many different connections
        // carried the requests.
        std::set<int> connections;
        for (const json& call : vorlane.Call("sim.Calls"))
            connections.insert(call["conn"].get<int>());
        return connections;
    }

    // Four layers, counted from 1 by SwitchLayer; the third is empty. A selected layer reports one
    // shot more than is listed here, because index 1 is "Clear Layer" and the listed shots start
    // at index 2.
    Simulator vorlane{
        Simulator::ForShow({{"layers", {{"Wide", "Close"}, {"Intro"}, json::array(), {"東京"}}}})};
};

}  // namespace

TEST_F(Binding, EveryOperationSendsItsRequestAndReturnsItsResult) {
    VorlaneBinding binding;
    EXPECT_TRUE(binding.IsVorlaneRunning());
    EXPECT_TRUE(binding.Initialize());
    EXPECT_TRUE(binding.SwitchDocument(1));
    // The show has four layers, so 9 is refused. The next call selects layer 4, on which the shot
    // checks below depend.
    EXPECT_FALSE(binding.SwitchLayer(9));
    EXPECT_TRUE(binding.SwitchLayer(4));
    // "Clear Layer" at index 1 and 東京 at index 2; index 3 is therefore past the end and gives no
    // name.
    EXPECT_EQ(binding.GetShotCount(), 2);
    EXPECT_EQ(binding.GetShotNameWithIndex(2), ManagedString(u"東京"));
    EXPECT_EQ(binding.GetShotNameWithIndex(3), std::nullopt);
    const int tokyo = binding.GetShotIDByIndex(2);
    EXPECT_EQ(binding.GetShotIDByName(u"東京"), tokyo);
    EXPECT_EQ(binding.GetShotIDByName(std::nullopt), 0);  // sends nothing
    // The order matters from here: SetActiveShot brings the shot into preview, and only Go makes
    // it live, which is why IsShotIDLive is asked before and after.
    EXPECT_TRUE(binding.SetActiveShot(tokyo));
    EXPECT_TRUE(binding.IsActiveShot(tokyo));
    EXPECT_TRUE(binding.IsShotIDInPreview(tokyo));
    EXPECT_FALSE(binding.IsShotIDLive(tokyo));
    binding.Go();
    EXPECT_TRUE(binding.IsShotIDLive(tokyo));
    EXPECT_FALSE(binding.IsBroadcasting());
    binding.StartBroadcast();
    binding.StopBroadcast();
    // Start and stop leave broadcasting off, so this toggle turns it on. Recording goes through
    // the same three steps below, and the state at the end shows both as true.
    binding.ToggleBroadcast();
    EXPECT_FALSE(binding.IsRecording());
    binding.StartRecording();
    binding.StopRecording();
    binding.ToggleRecord();
    EXPECT_FALSE(binding.IsAutoLiveOn());
    binding.SetAutoLive(true);

    // The simulator chooses the shot's id, so the expected requests are built from the value it
    // returned.
    const std::string id = std::to_string(tokyo);
    std::vector<std::string> sent;
    for (const json& call : vorlane.Call("sim.Calls"))
        sent.push_back(call["op"].get<std::string>() + call["args"].dump());
    // Compares order and count as well as content. GetShotIDByName was called twice but appears
    // once, since the call with a null name must not reach the wire.
    EXPECT_EQ(sent, (std::vector<std::string>{"IsVorlaneRunning[]",
                                              "Initialize[]",
                                              "SwitchDocument[1]",
                                              "SwitchLayer[9]",
                                              "SwitchLayer[4]",
                                              "GetShotCount[]",
                                              "GetShotNameWithIndex[2]",
                                              "GetShotNameWithIndex[3]",
                                              "GetShotIDByIndex[2]",
                                              "GetShotIDByName[\"東京\"]",
                                              "SetActiveShot[" + id + "]",
                                              "IsActiveShot[" + id + "]",
                                              "IsShotIDInPreview[" + id + "]",
                                              "IsShotIDLive[" + id + "]",
                                              "Go[]",
                                              "IsShotIDLive[" + id + "]",
                                              "IsBroadcasting[]",
                                              "StartBroadcast[]",
                                              "StopBroadcast[]",
                                              "ToggleBroadcast[]",
                                              "IsRecording[]",
                                              "StartRecording[]",
                                              "StopRecording[]",
                                              "ToggleRecord[]",
                                              "IsAutoLiveOn[]",
                                              "SetAutoLive[true]"}));
    const json state = vorlane.Call("sim.State");
    EXPECT_EQ(state["broadcasting"], true);
    EXPECT_EQ(state["recording"], true);
    EXPECT_EQ(state["autoLive"], true);
}

namespace {

/// Each argument the operations are called with below, and what it is on the wire.
int Sample(int) {
    // The overload is picked by parameter type. Whatever a Sample overload returns, the OnTheWire
    // overload for the same type has to give its JSON form.
    return 2;
}
bool Sample(bool) {
    return true;
}
ManagedString Sample(const ManagedString&) {
    return u"Wide";
}
json OnTheWire(int value) {
    return value;
}
json OnTheWire(bool value) {
    return value;
}
// Ignores its argument and repeats the text of the ManagedString sample as UTF-8, so the two
// literals have to be changed together.
json OnTheWire(const ManagedString&) {
    return "Wide";
}

/// Calls `member` with the sample of its argument, if it takes one, and gives
/// the request the simulator must have received for it: "Name[arguments]".
template <typename Result, typename... Parameters>
std::string CallWithSample(VorlaneBinding& binding, const char* name,
                           Result (VorlaneBinding::*member)(Parameters...)) {
    (binding.*member)(Sample(std::decay_t<Parameters>{})...);
    // std::decay_t strips const and the reference, so a value can be made just to select the
    // overload. SwitchLayer(int) gives "SwitchLayer[2]", and a member without parameters gives
    // empty brackets.
    return name + json::array({OnTheWire(Sample(std::decay_t<Parameters>{}))...}).dump();
}

}  // namespace

TEST_F(Binding, EveryOperationOfTheListSendsItsRequestWithItsArgument) {
    VorlaneBinding binding;
    std::vector<std::string> expected;
// Only the name is used from each entry of the list; the parameter types are deduced from the
// member pointer. A new entry is covered without a change here unless it brings a parameter type
// that has no Sample and OnTheWire.
#define CALL_WITH_SAMPLE(name, result, argument, neutral) \
    expected.push_back(CallWithSample(binding, #name, &VorlaneBinding::name));
    VORLANE_REQUESTS(CALL_WITH_SAMPLE)
#undef CALL_WITH_SAMPLE
    std::vector<std::string> sent;
    for (const json& call : vorlane.Call("sim.Calls"))
        sent.push_back(call["op"].get<std::string>() + call["args"].dump());
    // The macro calls the members in list order, and the requests must arrive in that same order.
    EXPECT_EQ(sent, expected);
}

TEST_F(Binding, ALoneSurrogateInANameGoesOutAsAReplacementCharacter) {
    // Layer 1 now holds a single shot, named "A" followed by U+FFFD in its UTF-8 bytes.
    vorlane.Call("sim.SetLayer", {1, {"A\xEF\xBF\xBD"}});
    VorlaneBinding binding;
    ASSERT_TRUE(binding.SwitchLayer(1));
    // 0xD800 is the first half of a surrogate pair and has no UTF-8 form by itself. If it goes out
    // as U+FFFD, the name matches the shot at index 2, the first one after "Clear Layer".
    EXPECT_EQ(binding.GetShotIDByName(std::u16string(u"A") + char16_t(0xD800)),
              binding.GetShotIDByIndex(2));
}

TEST_F(Binding, AnErrorReplyThrowsAndKeepsTheConnection) {
    VorlaneBinding binding;
    EXPECT_TRUE(binding.IsVorlaneRunning());
    // The fault names GetShotCount alone, so Initialize below is answered normally.
    vorlane.Call("sim.Fault", {"GetShotCount", "error", 0});
    EXPECT_THROW(binding.GetShotCount(), std::runtime_error);
    EXPECT_TRUE(binding.Initialize());
    // All three calls, the failed one included, shared one connection: an error reply is a
    // complete answer and gives no cause to reconnect.
    EXPECT_EQ(ConnectionsUsed().size(), 1u);
}

TEST_F(Binding, AHungOperationEndsAtTheTimeOutAndTheNextCallWorks) {
    VorlaneBinding binding;
    EXPECT_TRUE(binding.IsVorlaneRunning());
    // Set after the first call, so the connection is already open and the wait measured below is
    // for the reply.
    vorlane.Call("sim.Fault", {"*", "hang", 0});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(binding.IsShotIDLive(1), std::runtime_error);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call really waited for its 500 ms and did not fail early for
    // another reason.
    EXPECT_GE(waited, kTimeout);
    EXPECT_LT(waited, kTimeout + 5s);  // a generous margin for a busy machine

    vorlane.Call("sim.Fault", {"*", "none", 0});
    EXPECT_FALSE(binding.IsShotIDLive(1));
    EXPECT_EQ(ConnectionsUsed().size(), 2u);  // the hung connection was dropped
}

TEST_F(Binding, ASimulatorKilledMidSessionFailsCallsUntilItIsBack) {
    VorlaneBinding binding;
    ASSERT_TRUE(binding.SwitchLayer(1));
    vorlane.Kill();
    // The first call fails on the connection that died with the simulator, the second because
    // there is nothing to connect to.
    EXPECT_THROW(binding.GetShotCount(), std::runtime_error);
    EXPECT_THROW(binding.IsVorlaneRunning(), std::runtime_error);
    vorlane.Restart();
    // The same binding object recovers by itself; the caller does not have to make a new one.
    EXPECT_TRUE(binding.IsVorlaneRunning());
    // A new connection starts with no layer selected.
    EXPECT_EQ(binding.GetShotCount(), 0);
}

TEST_F(Binding, GarbageCollectClosesTheConnectionAndTheNextCallReconnects) {
    VorlaneBinding binding;
    EXPECT_TRUE(binding.IsVorlaneRunning());
    binding.GarbageCollect();
    // The second call finds no open connection and must do nothing.
    binding.GarbageCollect();
    EXPECT_TRUE(binding.IsVorlaneRunning());
    // One connection before the collection and one after it.
    EXPECT_EQ(ConnectionsUsed().size(), 2u);

    // It also does no harm once Vorlane has gone.
    vorlane.Stop();
    EXPECT_NO_THROW(binding.GarbageCollect());
}

TEST_F(Binding, ConstructionNeedsNoVorlaneAndDisposalIsFinal) {
    vorlane.Stop();
    VorlaneBinding binding;  // nothing connects yet
    // Connecting is left to the first call, so this is where the absent simulator shows. The
    // failure is not remembered: the same object works after the restart.
    EXPECT_THROW(binding.IsVorlaneRunning(), std::runtime_error);
    vorlane.Restart();
    EXPECT_TRUE(binding.IsVorlaneRunning());
    binding.Dispose();
    // Disposing twice is allowed.
    binding.Dispose();
    // The simulator is still running, so the exception comes from the disposal. Unlike
    // GarbageCollect, Dispose does not let a later call reconnect.
    EXPECT_THROW(binding.IsVorlaneRunning(), std::runtime_error);
}

TEST_F(Binding, TwoBindingsKeepTheirOwnSelection) {
    VorlaneBinding first;
    VorlaneBinding second;
    // The selection belongs to the connection, and each binding has its own. Layer 1 lists two
    // shots and layer 2 one, which with "Clear Layer" makes 3 and 2.
    ASSERT_TRUE(first.SwitchLayer(1));
    ASSERT_TRUE(second.SwitchLayer(2));
    EXPECT_EQ(first.GetShotCount(), 3);
    EXPECT_EQ(second.GetShotCount(), 2);
}

TEST_F(Binding, OneBindingServesSeveralThreads) {
    VorlaneBinding binding;
    // Counted across threads and checked once after the joins, when no thread can change it any
    // more.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                try {
                    // No layer is ever selected here, so the id at index 1 is 0 on any connection,
                    // also on a new one opened after another thread's GarbageCollect.
                    if (!binding.IsVorlaneRunning() || binding.GetShotIDByIndex(1) != 0 ||
                        !binding.Initialize())
                        ++wrong;
                    // Rounds 0, 50, 100 and 150, so each thread closes the shared connection four
                    // times while the others are calling.
                    if (round % 50 == 0) binding.GarbageCollect();
                } catch (...) {
                    // An exception that left the thread's function would end the whole process
                    // through std::terminate.
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(BindingOverTcp, NamingAnEndpointFileSendsTheBindingOverTcp) {
    Simulator::Options options;
    options.tcp = true;
    Simulator vorlane(options);
    // The socket leads nowhere: only TCP can reach the simulator.
    ASSERT_EQ(::setenv("VORLANE_AUTOMATION_SOCKET", "/nonexistent/vorlane/automation.sock", 1), 0);
    // The endpoint file has to win over the socket variable, which is set as well.
    ASSERT_EQ(::setenv("VORLANE_AUTOMATION_ENDPOINT", vorlane.EndpointFile().c_str(), 1), 0);
    {
        VorlaneBinding binding;
        EXPECT_TRUE(binding.IsVorlaneRunning());
        EXPECT_TRUE(binding.SwitchLayer(1));
        EXPECT_EQ(binding.GetShotNameWithIndex(1), ManagedString(u"Clear Layer"));
        // Returns nothing, so its effect is read from the simulator's state after the binding is
        // gone.
        binding.StartRecording();
    }
    ::unsetenv("VORLANE_AUTOMATION_ENDPOINT");
    ::unsetenv("VORLANE_AUTOMATION_SOCKET");
    EXPECT_EQ(vorlane.Call("sim.State")["recording"], true);
    // The four calls made in the block; the hello that opens a TCP connection is not among them.
    EXPECT_EQ(vorlane.Call("sim.Calls").size(), 4u);
}
