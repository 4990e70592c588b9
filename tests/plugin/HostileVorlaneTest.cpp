// The real vorlane-keys program against a Vorlane that must not be trusted: one that
// answers with replies nested far too deep, one whose show floods its reader, and one run by
// another user of the machine. The program must neither die, nor grow with what it is
// sent, nor drive the last.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "ImageFolder.h"
#include "PluginProcess.h"
#include "TestHost.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* const kRecord = "net.nimbrel.vorlane.record";

/// A private temporary directory, removed with its content.
struct PrivateFolder {
    PrivateFolder() {
        char pattern[] = "/tmp/vorlane-hostile-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~PrivateFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

/// tests/support/fake_vorlane.py in `mode`, started through `launcher` (setpriv for
/// another user); returns once it serves.
std::unique_ptr<ChildProcess> StartFake(const std::string& mode,
                                        const std::vector<std::string>& where,
                                        const std::vector<std::string>& launcher = {}) {
    ChildProcess::Options options;
    std::vector<std::string> command = launcher;
    command.push_back("/usr/bin/python3");
    command.push_back(build_paths::SourceFolder() + "/tests/support/fake_vorlane.py");
    command.push_back(mode);
    command.insert(command.end(), where.begin(), where.end());
    options.program = command.front();
    options.arguments.assign(command.begin() + 1, command.end());
    auto fake = std::make_unique<ChildProcess>(options);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (fake->Stdout().find("ready") == std::string::npos) {
        if (!fake->Running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the fake Vorlane did not start: " + fake->Stderr());
        }
        std::this_thread::sleep_for(20ms);
    }
    return fake;
}

/// The program pointed at `socketPath`, with a record key, launched.
struct LaunchedProgram {
    LaunchedProgram(const ImageFolder& images, const std::string& socketPath)
        : plugin(host, Options(images, socketPath)) {
        host.SendEvent("willAppear", kRecord, "r", TestHost::ActionPayload());
        host.SendApplicationEvent("applicationDidLaunch");
    }
    static PluginProcess::Options Options(const ImageFolder& images, const std::string& socket) {
        PluginProcess::Options options;
        options.workingDirectory = images.Path();
        options.environment = {{"VORLANE_AUTOMATION_SOCKET", socket}};
        return options;
    }
    TestHost host;
    PluginProcess plugin;
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(HostileVorlaneTest, RepliesNestedFarTooDeepAreRefusedAndTheProgramLivesOn) {
    ImageFolder images;
    PrivateFolder folder;
    const std::string socket = folder.path + "/automation.sock";
    auto fake = StartFake("deep", {socket});
    LaunchedProgram program(images, socket);
    // The link thread polls once a second: several cycles of deep replies.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Occurrences(fake->Stdout(), "request ") < 20 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(Occurrences(fake->Stdout(), "request "), 20u) << fake->Stdout();
    ASSERT_TRUE(program.plugin.Process().Running())
        << "signal " << program.plugin.Process().TerminatingSignal().value_or(0);
    // It still serves its keys.
    const size_t mark = program.host.MessageCount();
    program.host.SendEvent("willAppear", kRecord, "r2", TestHost::ActionPayload());
    EXPECT_TRUE(program.host.WaitForEvent("setImage", "r2", TestHost::kDefaultTimeout, mark));
    program.host.Close();
    EXPECT_EQ(program.plugin.Process().WaitForExit(30s), 0);
}

TEST(HostileVorlaneTest, AShowThatFloodsItsReaderIsReadWithinBounds) {
    ImageFolder images;
    PrivateFolder folder;
    const std::string socket = folder.path + "/automation.sock";
    auto fake = StartFake("flood", {socket});
    TestHost host;
    PluginProcess::Options options = LaunchedProgram::Options(images, socket);
    for (auto& variable : ChildProcess::MemoryAsKeptEnvironment()) {
        options.environment.push_back(variable);
    }
    PluginProcess plugin(host, options);
    const char* const kShot = "net.nimbrel.vorlane.shot";
    const std::vector<std::pair<std::string, std::string>> keys = {{"last-position", "127"},
                                                                   {"clear-layer", "0"}};
    for (const auto& [context, index] : keys) {
        const json payload = TestHost::ActionPayload({{"layer", "1"}, {"index", index}});
        host.SendEvent("willAppear", kShot, context, payload);
        host.SendEvent("didReceiveSettings", kShot, context, payload);
    }
    // A key after the layer of 100,000 shots and after the name that is not UTF-8.
    const json afterPayload = TestHost::ActionPayload({{"layer", "3"}, {"index", "3"}});
    host.SendEvent("willAppear", kShot, "after", afterPayload);
    host.SendEvent("didReceiveSettings", kShot, "after", afterPayload);
    const size_t launch = host.MessageCount();
    host.SendApplicationEvent("applicationDidLaunch");

    const auto pictureOf = [&](const std::string& context, const std::string& picture) {
        return host
            .WaitForMessage(
                [&](const json& m) {
                    return m.value("event", "") == "setImage" &&
                           m.value("context", "") == context &&
                           ImageFolder::NameOf(m["payload"].value("image", "?")) == picture;
                },
                60s, launch)
            .has_value();
    };
    // The count is taken as it is: the last position a key can select is there.
    EXPECT_TRUE(pictureOf("last-position", "layer1"));
    EXPECT_TRUE(pictureOf("after", "layer3"));
    EXPECT_TRUE(host.WaitForMessage(
        [](const json& m) {
            return m.value("event", "") == "logMessage" &&
                   m["payload"].value("message", "") ==
                       "Vorlane lists more shots than keys can select: only the first 128 of a "
                       "layer are read";
        },
        60s, launch));

    // A settings page gets every name the keys can reach, each cut short, in one message
    // that says that there were more.
    const size_t asked = host.MessageCount();
    host.SendEvent("propertyInspectorDidAppear", kShot, "after");
    const auto names = host.WaitForEvent("sendToPropertyInspector", "after", 60s, asked);
    ASSERT_TRUE(names);
    const json& list = (*names)["payload"]["names"];
    ASSERT_EQ(list.size(), 128u + 4 * 4);
    EXPECT_EQ(list[127].get<std::string>().rfind("N128 xxx", 0), 0u);
    EXPECT_LE(list[127].get<std::string>().size(), 256u);
    EXPECT_EQ(list[128], "Clear Layer 2");
    // The name that is not UTF-8 is shown with its bad bytes replaced, and did not end the
    // read: the layers after it are there.
    EXPECT_EQ(list[129], "Bad \xEF\xBF\xBD\xEF\xBF\xBD name");
    EXPECT_EQ(list[132], "Clear Layer 3");
    EXPECT_EQ(list[143], "S3");
    EXPECT_EQ((*names)["payload"]["namesLeftOut"], 100000 - 128);
    EXPECT_LT(names->dump().size(), 64u * 1024);

    // What it read passed through; what it keeps is the little it shows. (Four copies of
    // each name, old and new lists side by side, once took it past a gigabyte.)
    EXPECT_LT(plugin.Process().ResidentKilobytes(), 64 * 1024);
    ASSERT_TRUE(plugin.Process().Running());
    host.Close();
    EXPECT_EQ(plugin.Process().WaitForExit(30s), 0);
}

/// Another user got to the socket's place first: the program refuses it, says so once on
/// its standard error (the host keeps it with the program's output), and never calls it.
TEST(HostileVorlaneTest, AVorlaneOfAnotherUserIsNeverCalled) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root (setpriv)";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                               "--clear-groups"};
    ImageFolder images;
    struct Case {
        const char* what;
        const char* reason;
    };
    for (const Case& attack :
         {Case{"their own directory where ours should be", "belongs to another user"},
          Case{"their process behind a socket in our directory", "served by another user"}}) {
        SCOPED_TRACE(attack.what);
        PrivateFolder folder;
        const std::string socketPath = folder.path + "/automation.sock";
        PrivateFolder theirs;
        ASSERT_EQ(::chown(theirs.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::unique_ptr<ChildProcess> fake =
            StartFake("plain", {theirs.path + "/automation.sock"}, asNobody);
        if (std::strcmp(attack.reason, "belongs to another user") == 0) {
            // As with /tmp/vorlane-<uid>/ made first by someone else.
            ASSERT_EQ(::rmdir(folder.path.c_str()), 0);
            ASSERT_EQ(::rename(theirs.path.c_str(), folder.path.c_str()), 0);
            ASSERT_EQ(::mkdir(theirs.path.c_str(), 0700), 0);
        } else {
            // Our own private directory, but the socket in it is the other user's.
            ASSERT_EQ(::rename((theirs.path + "/automation.sock").c_str(), socketPath.c_str()), 0);
        }
        LaunchedProgram program(images, socketPath);
        // Several seconds of the link thread looking for Vorlane once a second.
        std::this_thread::sleep_for(4s);
        EXPECT_EQ(Occurrences(fake->Stdout(), "request "), 0u) << fake->Stdout();
        const std::string said = program.plugin.Process().Stderr();
        EXPECT_EQ(Occurrences(said, attack.reason), 1u) << said;
        EXPECT_EQ(Occurrences(said, "ERROR: "), 1u) << said;
        // Vorlane counts as not running: the record key shows no state.
        EXPECT_TRUE(program.plugin.Process().Running());
        program.host.Close();
        EXPECT_EQ(program.plugin.Process().WaitForExit(30s), 0);
    }
}

}  // namespace
