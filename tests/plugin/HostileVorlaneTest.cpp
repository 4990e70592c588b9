// The real vorlane-keys program against a Vorlane that must not be trusted: one that
// answers with replies nested far too deep, and one run by another user of the machine.
// The program must neither die nor drive the latter.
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
