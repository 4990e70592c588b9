#include "PollingFigures.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "Simulator.h"
#include "TestHost.h"
#include "Wine.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kLayers = 5;
constexpr int kShotKeys = 16;
constexpr int kDials = 4;
/// How long each figure is measured: several polling cycles of a second.
constexpr std::chrono::seconds kWindow{6};

/// Calls and CPU over one measuring window.
struct Load {
    double callsPerSecond = 0;
    double callsPerCycle = 0;
    double cpuPerCycleMs = 0;
};

/// Five layers of `shots` shots after their Clear Layer, as in a running show: on every
/// layer one shot live and another in preview.
json Show(int shots) {
    json layers = json::array();
    for (int layer = 1; layer <= kLayers; ++layer) {
        json names = json::array();
        for (int shot = 1; shot <= shots; ++shot) {
            names.push_back("L" + std::to_string(layer) + " shot " + std::to_string(shot));
        }
        layers.push_back(names);
    }
    return json{{"layers", layers}};
}

void PutOnAir(Simulator& vorlane, int shots) {
    const json state = vorlane.Call("sim.State");
    for (int layer = 1; layer <= kLayers; ++layer) {
        const json& list = state["layers"][layer - 1]["shots"];
        vorlane.Call("SwitchLayer", {layer});
        vorlane.Call("SetActiveShot", json::array({list[static_cast<size_t>(shots / 2)]["id"]}));
    }
    vorlane.Call("Go");
    for (int layer = 1; layer <= kLayers; ++layer) {
        const json& list = state["layers"][layer - 1]["shots"];
        vorlane.Call("SwitchLayer", {layer});
        vorlane.Call("SetActiveShot", json::array({list[static_cast<size_t>(shots)]["id"]}));
    }
}

std::string Context(const char* kind, int number) {
    return std::string(kind) + std::to_string(number);
}

/// The keys and dials of the figure appear, as a profile page does.
void ShowKeys(TestHost& host) {
    for (int key = 0; key < kShotKeys; ++key) {
        const json settings = {{"mode", ""},
                               {"layer", std::to_string(key % kLayers + 1)},
                               {"index", std::to_string(key / kLayers + 1)}};
        host.SendEvent("willAppear", "net.nimbrel.vorlane.shot", Context("shot", key),
                       TestHost::ActionPayload(settings));
        host.SendEvent("didReceiveSettings", "net.nimbrel.vorlane.shot", Context("shot", key),
                       TestHost::ActionPayload(settings));
    }
    for (const char* action : {"net.nimbrel.vorlane.broadcast", "net.nimbrel.vorlane.record",
                               "net.nimbrel.vorlane.autolive", "net.nimbrel.vorlane.go"}) {
        host.SendEvent("willAppear", action, action, TestHost::ActionPayload());
    }
    for (int dial = 0; dial < kDials; ++dial) {
        json payload = TestHost::ActionPayload({{"layer", std::to_string(dial + 1)}});
        payload["controller"] = "Encoder";
        host.SendEvent("willAppear", "net.nimbrel.vorlane.layerdial", Context("dial", dial),
                       payload);
    }
}

/// Every key and dial leaves the screen, as when the profile page changes.
void HideKeys(TestHost& host) {
    for (int key = 0; key < kShotKeys; ++key) {
        host.SendEvent("willDisappear", "net.nimbrel.vorlane.shot", Context("shot", key));
    }
    for (const char* action : {"net.nimbrel.vorlane.broadcast", "net.nimbrel.vorlane.record",
                               "net.nimbrel.vorlane.autolive", "net.nimbrel.vorlane.go"}) {
        host.SendEvent("willDisappear", action, action);
    }
    for (int dial = 0; dial < kDials; ++dial) {
        host.SendEvent("willDisappear", "net.nimbrel.vorlane.layerdial", Context("dial", dial));
    }
}

/// Waits until the program's polling has settled: the first reads of a large show (every
/// name of a dial's layer) take several seconds under Wine. Settled is two cycles in a row
/// that asked the same number of calls.
void WaitUntilSettled(Simulator& vorlane) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<size_t> perCycle;
    vorlane.Call("sim.Calls");
    size_t sinceCycle = 0;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const json& call : vorlane.Call("sim.Calls")) {
            if (call.value("op", "") == "IsVorlaneRunning" && sinceCycle > 0) {
                perCycle.push_back(sinceCycle);
                sinceCycle = 0;
            }
            ++sinceCycle;
        }
        const size_t cycles = perCycle.size();
        if (cycles >= 3 && perCycle[cycles - 1] == perCycle[cycles - 2]) return;
    }
    throw std::runtime_error("the program's polling did not settle within a minute");
}

/// Waits until a polling cycle begins (the program asks whether Vorlane is there) and
/// returns how many of the calls received with that question came from it on; the calls
/// before it are dropped.
size_t WaitForCycleStart(Simulator& vorlane, const Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const json calls = vorlane.Call("sim.Calls");
        for (size_t at = 0; at < calls.size(); ++at) {
            if (calls[at].value("op", "") == "IsVorlaneRunning") return calls.size() - at;
        }
    }
    throw std::runtime_error("no polling cycle began within a minute");
}

/// The program left alone for whole cycles: what it asked of Vorlane, and its CPU time.
/// The window opens just after a cycle begins and closes just after the first cycle that
/// begins once kWindow is up, both looked at the same way, so a cycle longer than a second
/// (a large show under Wine) counts once, whole, and not as a fraction at either edge.
Load MeasureIdle(Simulator& vorlane, ChildProcess& program) {
    vorlane.Call("sim.Calls");
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60) + kWindow;
    size_t calls = WaitForCycleStart(vorlane, deadline);
    const long long cpuBefore = program.CpuNanoseconds();
    const Clock::time_point start = Clock::now();
    int cycles = 0;
    for (;;) {
        if (Clock::now() > deadline) throw std::runtime_error("the polling cycles stopped");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const json received = vorlane.Call("sim.Calls");
        const bool windowUp = Clock::now() - start >= kWindow;
        size_t at = 0;
        for (; at < received.size(); ++at) {
            if (received[at].value("op", "") != "IsVorlaneRunning") continue;
            ++cycles;
            if (windowUp) break;
        }
        calls += at;
        if (at < received.size()) break;
    }
    const long long cpuAfter = program.CpuNanoseconds();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Load load;
    load.callsPerSecond = static_cast<double>(calls) / seconds;
    load.callsPerCycle = static_cast<double>(calls) / cycles;
    load.cpuPerCycleMs = static_cast<double>(cpuAfter - cpuBefore) / 1e6 / cycles;
    return load;
}

struct ShowFigures {
    Load shown;
    Load nothingShown;
};

ShowFigures MeasureShow(const PollingRun& run, int shots) {
    Simulator::Options simulatorOptions;
    simulatorOptions.show = Show(shots);
    simulatorOptions.tcp = run.underWine;
    Simulator vorlane(simulatorOptions);
    PutOnAir(vorlane, shots);

    TestHost host;
    const std::vector<std::string> arguments = {"-port",          std::to_string(host.Port()),
                                                "-pluginUUID",    "BENCH",
                                                "-registerEvent", "registerPlugin",
                                                "-info",          "{}"};
    ChildProcess::Options programOptions;
    if (run.underWine) {
        programOptions = wine::Program(run.folder + "/vorlane-keys.exe", arguments);
        programOptions.environment.emplace_back("VORLANE_AUTOMATION_ENDPOINT",
                                                wine::WindowsPath(vorlane.EndpointFile()));
    } else {
        programOptions.program = run.folder + "/vorlane-keys";
        programOptions.arguments = arguments;
        programOptions.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    }
    programOptions.workingDirectory = run.folder;
    ChildProcess program(programOptions);
    if (!host.WaitForEvent("registerPlugin", "", std::chrono::seconds(60))) {
        throw std::runtime_error("the program did not register: " + program.Stderr());
    }

    ShowKeys(host);
    host.SendApplicationEvent("applicationDidLaunch");
    WaitUntilSettled(vorlane);
    ShowFigures figures;
    figures.shown = MeasureIdle(vorlane, program);
    HideKeys(host);
    WaitUntilSettled(vorlane);
    figures.nothingShown = MeasureIdle(vorlane, program);
    return figures;
}

}  // namespace

void PrintPollingFigures(const PollingRun& run) {
    std::printf(
        "  polling while idle, %d shot keys over 5 layers, 3 toggles, go and %d layer dials "
        "on screen (then none), every layer with a shot live and another in preview:\n",
        kShotKeys, kDials);
    std::printf(
        "    show        calls/s  calls/cycle  CPU/cycle   | nothing on screen: calls/s  "
        "CPU/cycle\n");
    for (const int shots : {4, 20, 100}) {
        const ShowFigures figures = MeasureShow(run, shots);
        std::printf("    5 x %-5d  %7.1f  %11.1f  %6.3f ms  | %26.1f  %6.3f ms\n", shots,
                    figures.shown.callsPerSecond, figures.shown.callsPerCycle,
                    figures.shown.cpuPerCycleMs, figures.nothingShown.callsPerSecond,
                    figures.nothingShown.cpuPerCycleMs);
        std::fflush(stdout);
    }
}
