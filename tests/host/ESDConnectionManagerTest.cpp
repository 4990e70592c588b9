/*
 * Checks the WebSocket client from both ends: commands called on the manager are compared with the
 * frames the host received, and events sent by the host with the calls the plugin recorded. The
 * fixture starts the loop on a second thread and waits for the registration, so its test bodies
 * begin with an open connection; tests about a missing connection, a dropped one or a bad
 * identifier build the same pieces themselves. Traffic is asynchronous, so a test waits for a
 * number of frames or calls before it compares them. Where a message must not go out or must be
 * ignored, several tests send a valid one after it and check that nothing came before that one.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "ESDConnectionManager.h"
#include "HostMessages.h"
#include "RecordingPlugin.h"
#include "RefusingPort.h"
#include "TestHost.h"

// The connection manager runs in-process on its own thread against a real
// WebSocket server (TestHost), so these tests see the exact bytes it puts on
// the wire and can call its commands from several threads at once.

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Upper limit for waits that should succeed. Ended returns as soon as its future is ready, so the
// full 20 s pass there only when Run hangs.
constexpr auto kDeadline = 20s;
// Compared byte for byte. The event name and uuid are the arguments SetUp passes to the manager,
// and the keys stand in alphabetical order, the order in which nlohmann::json keeps object keys.
const std::string kRegistration = R"({"event":"registerPlugin","uuid":"UUID-1"})";

/// Runs `manager.Run(plugin)` on a thread; `Ended(timeout)` says whether it returned.
class RunThread {
public:
    // The async policy forces a real thread; a deferred task would not start until asked for its
    // result, and wait_for would then never report ready. Both arguments are captured by
    // reference, so they must outlive this object.
    RunThread(ESDConnectionManager& manager, ESDBasePlugin& plugin)
        : ended(std::async(std::launch::async, [&manager, &plugin] { manager.Run(plugin); })) {}
    // Waiting does not use up the future, so this may be called again: a test can check the end
    // itself and TearDown can still repeat the check.
    bool Ended(std::chrono::milliseconds timeout = kDeadline) {
        return ended.wait_for(timeout) == std::future_status::ready;
    }

private:
    // A future made by std::async blocks in its destructor until the task is done. Destroying a
    // RunThread therefore joins the thread, so the connection must have ended by then or the
    // destructor hangs.
    std::future<void> ended;
};

// Holds one connection per test. GoogleTest builds a new fixture object for each test, so frames
// and recorded calls do not carry over.
class ConnectedManager : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<ESDConnectionManager>(host.Port(), "UUID-1", "registerPlugin");
        run = std::make_unique<RunThread>(*manager, plugin);
        // The registration shows that the connection is open. Without this wait a test's first
        // command could come too early and be lost, because commands before a connection send
        // nothing. A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(host.WaitForMessages(1, kDeadline)) << "no registration";
    }

    // Closing comes first because it is what makes Run return. Some tests have already closed the
    // host themselves, so Close is called a second time here.
    void TearDown() override {
        host.Close();
        EXPECT_TRUE(run->Ended()) << "Run did not return after the host closed";
    }

    /// Payloads of the text frames after the registration.
    std::vector<std::string> SentAfterRegistration() const {
        std::vector<std::string> payloads;
        for (const auto& frame : host.Frames()) {
            if (frame.IsText()) payloads.push_back(frame.payload);
        }
        // Erasing the first element of an empty vector is undefined, hence the check. The first
        // text frame is taken to be the registration without comparing it;
        // RegistersOnceAsTheFirstMessage checks its content.
        if (!payloads.empty()) payloads.erase(payloads.begin());
        return payloads;
    }

    // The order of these members matters. They are destroyed from the last to the first, so run
    // joins its thread while the manager, plugin and host it works with still exist.
    TestHost host;
    RecordingPlugin plugin;
    std::unique_ptr<ESDConnectionManager> manager;
    std::unique_ptr<RunThread> run;
};

// Checks the registration's bytes, that the next frame is already the answer to an event, and that
// one connection served both.
TEST_F(ConnectedManager, RegistersOnceAsTheFirstMessage) {
    // Something to answer after the registration, so the check below sees
    // more than just the first frame.
    plugin.afterRecording = [this](const RecordedCall& call) {
        // Runs inside the plugin's callback, so the manager must accept a command while it is
        // still handling an event.
        manager->GetSettings(call.context);
    };
    host.SendEvent("keyDown", "net.nimbrel.vorlane.go", "CTX1");
    ASSERT_TRUE(host.WaitForMessages(2, kDeadline));

    const auto frames = host.Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_TRUE(frames[0].IsText());
    EXPECT_EQ(frames[0].payload, kRegistration);
    EXPECT_EQ(frames[1].payload, R"({"context":"CTX1","event":"getSettings"})");
    EXPECT_EQ(host.ConnectionCount(), 1);
}

// Sends the whole table over one connection and compares the result as text, not as parsed JSON,
// so key order, escaping and number types count too.
TEST_F(ConnectedManager, EachCommandHasItsExactBytesOnTheWire) {
    struct Case {
        std::function<void(ESDConnectionManager&)> send;
        std::string expected;
    };
    // A bare picture and one that already has the PNG prefix must give the same message. The
    // prefix is left out for an exact match or an empty image; "data:", a JPEG address and an
    // upper-case "DATA:" all get it put in front.
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk";
    const std::vector<Case> cases = {
        {[](auto& m) { m.SetTitle("Cam 1", "CTX1"); },
         R"({"context":"CTX1","event":"setTitle","payload":{"target":0,"title":"Cam 1"}})"},
        {[](auto& m) { m.SetTitle("", "CTX1"); },
         R"({"context":"CTX1","event":"setTitle","payload":{"target":0,"title":""}})"},
        {[](auto& m) { m.SetTitle("L2 P3\n\"Wide\" \\ shot", "CTX1"); },
         R"({"context":"CTX1","event":"setTitle","payload":{"target":0,"title":"L2 P3\n\"Wide\" \\ shot"}})"},
        // Non-ASCII text goes out as UTF-8 bytes, not as escapes.
        {[](auto& m) { m.SetTitle("Bühne – 1 ✓", "CTX1"); },
         "{\"context\":\"CTX1\",\"event\":\"setTitle\",\"payload\":{\"target\":0,\"title\":"
         "\"B\xc3\xbchne \xe2\x80\x93 1 \xe2\x9c\x93\"}}"},
        {[&](auto& m) { m.SetImage(png, "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"data:image/png;base64,)" +
             png + R"(","target":0}})"},
        {[&](auto& m) { m.SetImage("data:image/png;base64," + png, "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"data:image/png;base64,)" +
             png + R"(","target":0}})"},
        {[](auto& m) { m.SetImage("", "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"","target":0}})"},
        {[](auto& m) { m.SetImage("data:image/jpeg;base64,/9j/", "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"data:image/png;base64,data:image/jpeg;base64,/9j/","target":0}})"},
        {[](auto& m) { m.SetImage("data:", "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"data:image/png;base64,data:","target":0}})"},
        {[](auto& m) { m.SetImage("DATA:image/png;base64,AAAA", "CTX2"); },
         R"({"context":"CTX2","event":"setImage","payload":{"image":"data:image/png;base64,DATA:image/png;base64,AAAA","target":0}})"},
        // Pictures are built without a JSON document unless they hold text to escape.
        {[](auto& m) { m.SetImage("AA\"A\\\n\x7f\xc3\xa9", "C\"\\\x01\xc3\xa9"); },
         "{\"context\":\"C\\\"\\\\\\u0001\xc3\xa9\",\"event\":\"setImage\",\"payload\":{\"image\":"
         "\"data:image/png;base64,AA\\\"A\\\\\\n\x7f\xc3\xa9\",\"target\":0}}"},
        {[](auto& m) { m.SetImage("AAAA", "K\"1"); },
         R"({"context":"K\"1","event":"setImage","payload":{"image":"data:image/png;base64,AAAA","target":0}})"},
        {[](auto& m) {
             // Given as layer, index, mode and expected as index, layer, mode: the keys go out
             // sorted, whatever order the caller used.
             m.SetSettings({{"layer", "2"}, {"index", "3"}, {"mode", "position"}}, "CTX3");
         },
         R"({"context":"CTX3","event":"setSettings","payload":{"index":"3","layer":"2","mode":"position"}})"},
        {[](auto& m) { m.SetSettings(nullptr, "CTX3"); },
         R"({"context":"CTX3","event":"setSettings","payload":null})"},
        {[](auto& m) {
             // Settings need not be an object. Null, a filled array and an empty array go out as
             // they are, and the empty one must not turn into null or {}.
             m.SetSettings(json::array({"a", 1}), "CTX3");
         },
         R"({"context":"CTX3","event":"setSettings","payload":["a",1]})"},
        {[](auto& m) { m.SetSettings(json::array(), "CTX3"); },
         R"({"context":"CTX3","event":"setSettings","payload":[]})"},
        {[](auto& m) { m.GetSettings("CTX4"); }, R"({"context":"CTX4","event":"getSettings"})"},
        {[](auto& m) {
             // nlohmann::json makes an object of a braced list when each element is a pair that
             // starts with a string, and an array otherwise. So the outer list becomes an object,
             // while the two plain strings under "names" become an array.
             m.SendToPropertyInspector("net.nimbrel.vorlane.shot", "CTX5",
                                       {{"names", {"Clear Layer", "Wide"}}, {"layer", 1}});
         },
         R"({"action":"net.nimbrel.vorlane.shot","context":"CTX5","event":"sendToPropertyInspector","payload":{"layer":1,"names":["Clear Layer","Wide"]}})"},
        {[](auto& m) { m.SendToPropertyInspector("a", "CTX5", nullptr); },
         R"({"action":"a","context":"CTX5","event":"sendToPropertyInspector","payload":null})"},
        {[](auto& m) { m.SendToPropertyInspector("a", "CTX5", json::array({1})); },
         R"({"action":"a","context":"CTX5","event":"sendToPropertyInspector","payload":[1]})"},
        {[](auto& m) { m.LogMessage("ERROR: Vorlane is not running"); },
         R"({"event":"logMessage","payload":{"message":"ERROR: Vorlane is not running"}})"},
        {[](auto& m) { m.LogMessage("Ärger"); },
         "{\"event\":\"logMessage\",\"payload\":{\"message\":\"\xc3\x84rger\"}}"},
        // The dial commands: an item's value, or an object of its properties.
        {[](auto& m) {
             // The nested list under "tally" becomes an object by the same pair rule, and its keys
             // are sorted as well. The position must stay the number 3, not the text "3".
             m.SetFeedback({{"title", "Layer 2"},
                            {"position", 3},
                            {"tally", {{"value", 0}, {"bar_fill_c", "#2ECC40"}}}},
                           "DIAL1");
         },
         R"({"context":"DIAL1","event":"setFeedback","payload":{"position":3,"tally":{"bar_fill_c":"#2ECC40","value":0},"title":"Layer 2"}})"},
        {[](auto& m) { m.SetFeedback(json::object(), "DIAL1"); },
         R"({"context":"DIAL1","event":"setFeedback","payload":{}})"},
        {[](auto& m) { m.SetFeedbackLayout("$B1", "DIAL1"); },
         R"({"context":"DIAL1","event":"setFeedbackLayout","payload":{"layout":"$B1"}})"},
        {[](auto& m) { m.SetFeedbackLayout("layouts/layerdial.json", "DIAL1"); },
         R"({"context":"DIAL1","event":"setFeedbackLayout","payload":{"layout":"layouts/layerdial.json"}})"},
        {[](auto& m) {
             // The empty longTouch must go out as "" and not be left out.
             m.SetTriggerDescription(
                 {{"rotate", "Browse"}, {"push", "Preview"}, {"touch", "Go"}, {"longTouch", ""}},
                 "DIAL1");
         },
         R"({"context":"DIAL1","event":"setTriggerDescription","payload":{"longTouch":"","push":"Preview","rotate":"Browse","touch":"Go"}})"},
    };

    std::vector<std::string> expected;
    for (const Case& testCase : cases) {
        // Commands are called one after another from this thread and must arrive in that order, so
        // one comparison of the two lists finds a missing, extra, changed or swapped message.
        testCase.send(*manager);
        expected.push_back(testCase.expected);
    }
    // The extra one is the registration, which the host counts too.
    ASSERT_TRUE(host.WaitForMessages(1 + cases.size(), kDeadline));
    EXPECT_EQ(SentAfterRegistration(), expected);
    // SentAfterRegistration skips frames that are not text, so a stray binary frame would go
    // unnoticed without this check.
    for (const auto& frame : host.Frames()) EXPECT_TRUE(frame.IsText());
}

TEST_F(ConnectedManager, EmptyLogMessageSendsNothing) {
    manager->LogMessage("");
    // The second message is the marker: had the empty one been sent, it would stand before "after"
    // in the list.
    manager->LogMessage("after");
    ASSERT_TRUE(host.WaitForMessages(2, kDeadline));
    EXPECT_EQ(SentAfterRegistration(),
              std::vector<std::string>{R"({"event":"logMessage","payload":{"message":"after"}})"});
}

TEST_F(ConnectedManager, TextThatIsNotUtf8ThrowsToTheCallerAndSendsNothing) {
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
    const std::string bad = "Cam \xff\xfe";
    const std::string truncated = "\xe2\x80";  // the first two bytes of a dash
    // Puts the bad text in each kind of place: title, image, context, action, log line, a settings
    // value, a settings key and an element inside an array.
    const std::vector<std::function<void(ESDConnectionManager&)>> cases = {
        [&](auto& m) { m.SetTitle(bad, "CTX"); },
        [&](auto& m) { m.SetTitle("Cam", truncated); },
        [&](auto& m) { m.SetImage(bad, "CTX"); },
        [&](auto& m) { m.SetImage("AAAA", bad); },
        [&](auto& m) {
            // Bad text as a value; the next case has it as a key, which must be refused just the
            // same.
            m.SetSettings({{"name", bad}}, "CTX");
        },
        [&](auto& m) {
            m.SetSettings({{bad, "name"}}, "CTX");
        },
        [&](auto& m) { m.GetSettings(bad); },
        [&](auto& m) { m.SendToPropertyInspector(bad, "CTX", nullptr); },
        [&](auto& m) { m.SendToPropertyInspector("a", "CTX", json::array({truncated})); },
        [&](auto& m) { m.LogMessage(bad); },
    };
    std::vector<std::string> expected;
    for (size_t index = 0; index < cases.size(); ++index) {
        // The exception must reach the calling thread from the command itself. If the text were
        // checked later, on the loop's thread, the caller would not learn of it.
        EXPECT_THROW(cases[index](*manager), nlohmann::json::type_error) << "case " << index;
        // A marker after each case shows that nothing went out in between.
        const std::string marker = "after-" + std::to_string(index);
        manager->GetSettings(marker);
        expected.push_back(R"({"context":")" + marker + R"(","event":"getSettings"})");
    }
    ASSERT_TRUE(host.WaitForMessages(1 + cases.size(), kDeadline));
    EXPECT_EQ(SentAfterRegistration(), expected);
    EXPECT_TRUE(host.Connected());
}

// Sends six messages, of which two may reach the plugin. A dropped message or a throwing operation
// must not end the loop.
TEST_F(ConnectedManager, DispatchesEventsAndDropsWhatIsNotOne) {
    // Runs after the call is recorded, so the event that throws still appears among the expected
    // calls.
    plugin.afterRecording = [](const RecordedCall& call) {
        if (call.context == "THROW") throw std::runtime_error("operation failed");
    };
    const json keyDown = {{"event", "keyDown"},
                          {"action", "net.nimbrel.vorlane.go"},
                          {"context", "BINARY"},
                          {"device", "D"},
                          {"payload", {{"settings", json::object()}}}};
    // This is a valid event, but in a binary frame, so it must be dropped for its frame type
    // alone. The next three are text: an event name in the wrong case, something that is not JSON,
    // and JSON that is not an object.
    ASSERT_TRUE(host.SendBinary(keyDown.dump()));
    ASSERT_TRUE(host.SendText(R"({"event":"KeyDown","context":"WRONGCASE"})"));
    ASSERT_TRUE(host.SendText("not json at all"));
    ASSERT_TRUE(host.SendText("[1,2,3]"));
    ASSERT_TRUE(host.SendEvent("keyDown", "net.nimbrel.vorlane.go", "THROW"));
    // Comes after the event whose operation throws, so its arrival shows that the loop went on.
    ASSERT_TRUE(host.SendEvent("keyUp", "net.nimbrel.vorlane.go", "AFTER", {{"state", 0}}));

    // Two calls are enough to wait for: the messages that must be dropped were sent before both
    // events, so a wrongly accepted one would already be in the list.
    ASSERT_TRUE(plugin.WaitForCalls(2, kDeadline));
    const std::vector<RecordedCall> expected = {
        {"KeyDown", "net.nimbrel.vorlane.go", "THROW", json::object(), TestHost::kDevice},
        {"KeyUp", "net.nimbrel.vorlane.go", "AFTER", {{"state", 0}}, TestHost::kDevice},
    };
    EXPECT_EQ(plugin.Calls(), expected);
    EXPECT_TRUE(host.Connected());
}

TEST_F(ConnectedManager, SendsFromSeveralThreadsArriveWhole) {
    // The event thread answers each event from inside the operation while two
    // other threads send large images, as the polling thread does.
    plugin.afterRecording = [this](const RecordedCall& call) {
        // Sent from within the callback, so the answer to "event-7" is the title "title event-7"
        // for that same context.
        manager->SetTitle("title " + call.context, call.context);
    };
    constexpr int kPerThread = 200;
    const auto sender = [this](const std::string& name) {
        // The size and letter follow from the sequence number, so the check below can rebuild the
        // image without storing it. Number 0 gives 1000 times A, and number 199 gives 20303 times
        // R.
        for (int sequence = 0; sequence < kPerThread; ++sequence) {
            // Sizes vary so frames end at every offset of the write buffers.
            const std::string image(1000 + static_cast<size_t>(sequence) * 97, 'A' + sequence % 26);
            manager->SetImage(image, name + "-" + std::to_string(sequence));
        }
    };
    std::thread first(sender, "first");
    std::thread second(sender, "second");
    for (int event = 0; event < 50; ++event) {
        host.SendEvent("keyDown", "net.nimbrel.vorlane.go", "event-" + std::to_string(event));
    }
    first.join();
    second.join();

    // The registration, 200 images from each of two threads and 50 answers: 451 messages.
    const size_t total = 1 + 2 * kPerThread + 50;
    ASSERT_TRUE(host.WaitForMessages(total, kDeadline));
    // Order is required within one sender, not between senders, so each name has its own counter.
    std::map<std::string, int> nextSequence = {{"first", 0}, {"second", 0}, {"event", 0}};
    for (const std::string& payload : SentAfterRegistration()) {
        // With exceptions turned off, a broken text gives a discarded value, and the failure can
        // show the start of the payload. Two frames mixed together would show up here.
        const json message = json::parse(payload, nullptr, false);
        ASSERT_FALSE(message.is_discarded()) << payload.substr(0, 200);
        const std::string context = message.at("context");
        // A context such as "first-12" splits at the dash into the sender "first" and the sequence
        // number 12.
        const std::string name = context.substr(0, context.find('-'));
        const int sequence = std::stoi(context.substr(context.find('-') + 1));
        // Compares with the number due next and then moves the counter on, so a lost, repeated or
        // swapped message fails at the first wrong one.
        ASSERT_EQ(sequence, nextSequence[name]++) << "out of order: " << context;
        if (name == "event") {
            EXPECT_EQ(message, BuildSetTitle("title " + context, context));
        } else {
            const std::string image(1000 + static_cast<size_t>(sequence) * 97, 'A' + sequence % 26);
            EXPECT_EQ(message.at("payload").at("image"), "data:image/png;base64," + image);
        }
    }
    // The loop cannot notice messages missing at the end of a sequence; these totals do.
    EXPECT_EQ(nextSequence["first"], kPerThread);
    EXPECT_EQ(nextSequence["second"], kPerThread);
    EXPECT_EQ(nextSequence["event"], 50);
}

TEST_F(ConnectedManager, ALoopKeptAwakeGoesOnServingAndReturnsWhenTheHostCloses) {
    // Another thread keeps asking the loop to stay awake, as a press thread would for
    // the whole of a burst, and answers each event from there: the loop still reads
    // every event, every answer arrives, in order, and the end of the connection still
    // ends Run.
    std::atomic<bool> stop{false};
    std::thread awake([&] {
        int next = 0;
        while (!stop) {
            // The time asked for lies an hour ahead, far beyond the test's own limits, so Run
            // cannot end merely because it ran out. The request is renewed on each pass.
            manager->StayAwakeUntil(std::chrono::steady_clock::now() + 1h);
            // Answers the calls not answered yet, numbered by their place in the list. The
            // contexts match the events only if the plugin received those in order.
            while (next < static_cast<int>(plugin.Calls().size())) {
                manager->SetTitle("answer", "event-" + std::to_string(next++));
            }
            std::this_thread::yield();
        }
    });
    constexpr int kEvents = 50;
    for (int event = 0; event < kEvents; ++event) {
        host.SendEvent("keyUp", "net.nimbrel.vorlane.go", "event-" + std::to_string(event));
    }
    // The registration and 50 answers make 51 messages.
    ASSERT_TRUE(host.WaitForMessages(1 + kEvents, kDeadline));
    std::vector<std::string> expected;
    for (int event = 0; event < kEvents; ++event) {
        expected.push_back(
            SerializeMessage(BuildSetTitle("answer", "event-" + std::to_string(event))));
    }
    EXPECT_EQ(SentAfterRegistration(), expected);
    // The other thread is still asking the loop to stay awake at this point. It is stopped only
    // after Run has returned, so the close has to win over the request.
    host.Close();
    EXPECT_TRUE(run->Ended());
    stop = true;
    awake.join();
}

TEST_F(ConnectedManager, SetsNoDelayOnItsSocket) {
    // Find this process's end of the connection to the host among its open
    // files: the TCP socket whose peer is the host's port.
    int found = 0;
    DIR* folder = opendir("/proc/self/fd");
    ASSERT_NE(folder, nullptr);
    while (dirent* entry = readdir(folder)) {
        // The entries "." and ".." give 0 here and are skipped below together with the three
        // standard streams.
        const int file = atoi(entry->d_name);
        struct stat status {};
        // Also skips the descriptor that opendir itself uses, since that one is a folder and not a
        // socket.
        if (file <= 2 || fstat(file, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Fails for a socket without a peer, such as one that is listening.
        if (getpeername(file, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        // The port arrives in network byte order, hence ntohs. The host's own end of the
        // connection does not match, because its peer is the port the client was given.
        if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != host.Port()) continue;
        int noDelay = 0;
        socklen_t optionLength = sizeof noDelay;
        ASSERT_EQ(getsockopt(file, IPPROTO_TCP, TCP_NODELAY, &noDelay, &optionLength), 0);
        EXPECT_NE(noDelay, 0) << "Nagle's algorithm is still on";
        ++found;
    }
    closedir(folder);
    // Without this count the test would pass when no socket matched and the option was never read.
    EXPECT_EQ(found, 1);
}

TEST_F(ConnectedManager, CommandsAfterTheConnectionEndedSendNothing) {
    host.Close();
    ASSERT_TRUE(run->Ended());
    // Taken after Run has returned, so frames that arrived before the end are already counted and
    // any later one would change the number.
    const size_t before = host.Frames().size();
    EXPECT_NO_THROW({
        manager->SetTitle("t", "C");
        manager->SetImage("AAAA", "C");
        manager->SetSettings({{"a", "1"}}, "C");
        manager->GetSettings("C");
        manager->SendToPropertyInspector("a", "C", json::object());
        manager->LogMessage("late");
    });
    EXPECT_EQ(host.Frames().size(), before);
}

TEST(ConnectionManager, CommandsBeforeRunSendNothingAndDoNotFail) {
    // Run is not called here, so nothing tries to reach port 1.
    ESDConnectionManager manager(1, "UUID-1", "registerPlugin");
    EXPECT_NO_THROW({
        manager.SetTitle("t", "C");
        manager.SetImage("AAAA", "C");
        manager.SetSettings(nullptr, "C");
        manager.GetSettings("C");
        manager.SendToPropertyInspector("a", "C", nullptr);
        manager.LogMessage("early");
    });
}

TEST(ConnectionManager, RunReturnsWhenTheHostDropsTheConnection) {
    TestHost host;
    RecordingPlugin plugin;
    ESDConnectionManager manager(host.Port(), "UUID-1", "registerPlugin");
    RunThread run(manager, plugin);
    // Makes the drop hit an established connection; a connection that cannot be made at all is the
    // next test's case.
    ASSERT_TRUE(host.WaitForMessages(1, kDeadline));
    host.Drop();
    EXPECT_TRUE(run.Ended());
}

TEST(ConnectionManager, RunReturnsWhenNoConnectionCanBeMade) {
    RefusingPort refusing;
    // Apart from the first, these lie outside the range of TCP ports and must be refused, not cut
    // to 16 bits: -5 would become 65531, 65536 would become 0, and 65536 plus a port would become
    // that port.
    for (const int port : {refusing.Port(), -5, -refusing.Port(), 65536, 65536 + refusing.Port(),
                           INT_MAX, INT_MIN}) {
        // Adds the port to the message of a failure within this pass.
        SCOPED_TRACE(port);
        ESDConnectionManager manager(port, "UUID-1", "registerPlugin");
        RecordingPlugin plugin;
        RunThread run(manager, plugin);
        EXPECT_TRUE(run.Ended());
    }
}

TEST(ConnectionManager, IdentifierThatIsNotUtf8EndsTheConnectionUnregistered) {
    TestHost host;
    // The identifier is part of the registration, which therefore cannot be written as JSON. Run
    // has to end by itself here, as the test does not close the host.
    ESDConnectionManager manager(host.Port(), "UUID-\xff", "registerPlugin");
    RecordingPlugin plugin;
    RunThread run(manager, plugin);
    EXPECT_TRUE(run.Ended());
    // The host's side of the close may lag behind the program's.
    EXPECT_TRUE(host.WaitForDisconnect(kDeadline));
    // One connection but no frames: the connection was made, and it ended before anything was
    // sent, not even part of a registration.
    EXPECT_EQ(host.ConnectionCount(), 1);
    EXPECT_TRUE(host.Frames().empty());
}

}  // namespace
