#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"

// The fixture every end-to-end test stands on: exit codes, signals, output
// capture and the child's environment must be exactly right.

namespace {

using namespace std::chrono_literals;

ChildProcess Shell(const std::string& script, ChildProcess::Options options = {}) {
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    return ChildProcess(options);
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    auto exits = Shell("exit 3");
    EXPECT_EQ(exits.WaitForExit(20s), 3);
    EXPECT_FALSE(exits.Running());
    EXPECT_FALSE(exits.TerminatingSignal());

    auto sleeps = Shell("exec sleep 60");
    EXPECT_TRUE(sleeps.Running());
    EXPECT_EQ(sleeps.WaitForExit(50ms), std::nullopt);
    sleeps.Kill(SIGTERM);
    EXPECT_EQ(sleeps.WaitForExit(20s), 128 + SIGTERM);
    EXPECT_EQ(sleeps.TerminatingSignal(), SIGTERM);
}

TEST(ChildProcess, CapturesBothOutputsEvenBeyondAPipeBuffer) {
    // 1 MiB on stdout would block a child writing into an undrained pipe.
    auto child = Shell("head -c 1048576 /dev/zero | tr '\\0' x; printf 'oops' >&2; exit 0");
    ASSERT_EQ(child.WaitForExit(20s), 0);
    EXPECT_EQ(child.Stdout(), std::string(1048576, 'x'));
    EXPECT_EQ(child.Stderr(), "oops");
}

TEST(ChildProcess, AppliesWorkingDirectoryEnvironmentAndNoInput) {
    const auto folder = std::filesystem::temp_directory_path();
    ChildProcess::Options options;
    options.workingDirectory = folder.string();
    options.environment = {{"CHILD_TEST_VALUE", "a b=c"}, {"HOME", "/replaced"}};
    options.unsetEnvironment = {"PATH_NOT_SET_ANYWAY", "USER"};
    auto child =
        Shell("pwd; printf '%s|%s|%s\\n' \"$CHILD_TEST_VALUE\" \"$HOME\" \"${USER-unset}\"; cat",
              options);
    ASSERT_EQ(child.WaitForExit(20s), 0);
    EXPECT_EQ(child.Stdout(),
              std::filesystem::canonical(folder).string() + "\na b=c|/replaced|unset\n");
}

TEST(ChildProcess, TheTestsOwnFilesDoNotLeakIntoTheChild) {
    auto child = Shell("ls /proc/self/fd | wc -l");
    ASSERT_EQ(child.WaitForExit(20s), 0);
    // 0, 1, 2 and the one ls opens to read the folder.
    EXPECT_EQ(child.Stdout(), "4\n");
}

TEST(ChildProcess, AProgramThatCannotStartThrows) {
    ChildProcess::Options options;
    options.program = "/nonexistent/program";
    EXPECT_THROW(ChildProcess child(options), std::runtime_error);
}

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
    pid_t pid = 0;
    {
        auto child = Shell("exec sleep 60");
        pid = child.Pid();
        ASSERT_TRUE(child.Running());
    }
    // Reaped: the pid no longer names a child of ours.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
