// Runs the Windows test programs (tests/wine/windows) under Wine: the real
// VorlaneBridge.dll and VorlaneLibrary.dll against vorlane-sim --tcp, and the
// bridge alone without its binding library.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "Simulator.h"
#include "Wine.h"

namespace {

// Bounds a program's whole run, Wine's start and all its tests included.
constexpr std::chrono::seconds kDeadline{180};

/// Runs one Windows test program to its end; returns its exit code.
std::optional<int> RunUnderWine(const std::string& program,
                                std::vector<std::pair<std::string, std::string>> extra,
                                std::string& output) {
    // Without colour codes the summary line stays plain text, which the tests search for.
    ChildProcess::Options options = wine::Program(program, {"--gtest_color=no"});
    for (auto& variable : extra) options.environment.push_back(std::move(variable));
    ChildProcess child(options);
    const std::optional<int> code = child.WaitForExit(kDeadline);
    // Read after the wait, so that a failed expectation can show all the program printed.
    output = child.Stdout() + child.Stderr();
    return code;
}

}  // namespace

TEST(WindowsTestPrograms, TheBridgeAndItsBindingDriveTheSimulatorOverTcp) {
    if (const std::string reason = wine::WhyNotRunnable(); !reason.empty()) FAIL() << reason;
    Simulator::Options tcp;
    tcp.tcp = true;
    // Declared before the run and alive until the test ends, so the Windows program can connect
    // throughout.
    Simulator vorlane(tcp);
    std::string output;
    // The endpoint file is passed in its Z: form because a Windows program opens it. The time-out
    // of 1000 ms must stay below the 5000 ms that the hung-call test there insists on.
    const std::optional<int> code =
        RunUnderWine(build_paths::WindowsTestFolder() + "/with-binding/bridge_under_wine_test.exe",
                     {{"VORLANE_AUTOMATION_ENDPOINT", wine::WindowsPath(vorlane.EndpointFile())},
                      {"VORLANE_CALL_TIMEOUT_MS", "1000"}},
                     output);
    EXPECT_EQ(code, 0) << output;
    // An exit code of 0 does not tell how many tests ran, so the summary is checked too. The 5
    // must follow the number of tests in BridgeUnderWineTest.cpp.
    EXPECT_NE(output.find("[  PASSED  ] 5 tests."), std::string::npos) << output;
}

TEST(WindowsTestPrograms, TheBridgeWithoutItsBindingLibraryRefusesToBeMade) {
    if (const std::string reason = wine::WhyNotRunnable(); !reason.empty()) FAIL() << reason;
    std::string output;
    // No simulator and no extra variables: this program runs with Wine's own environment only.
    const std::optional<int> code = RunUnderWine(
        build_paths::WindowsTestFolder() + "/without-binding/bridge_without_binding_test.exe", {},
        output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
