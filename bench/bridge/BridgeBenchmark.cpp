// What a call through the bridge costs next to the bare socket round trip it
// cannot avoid: one IsShotIDLive through bridge -> binding -> simulator beside
// a raw Unix-socket echo of the same size, and one full shot catalogue read
// (5 layers x 100 shots, four calls per shot) beside 2,000 raw echoes. The
// echo server is a separate process, like the simulator, so both sides pay
// the same process switches.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Simulator.h"
#include "VorlaneBridge.h"

using nlohmann::json;

namespace {

constexpr int kLayers = 5;
constexpr int kShotsPerLayer = 100;  // "Clear Layer" and 99 more

/// The request line the binding sends for IsShotIDLive, for the echo's size.
const std::string kEchoLine = "{\"id\":12345,\"op\":\"IsShotIDLive\",\"args\":[250]}\n";

/// A forked process that echoes whatever arrives on its Unix socket.
class EchoServer {
public:
    EchoServer() {
        char pattern[] = "/tmp/vorlane-echo-XXXXXX";
        directory = ::mkdtemp(pattern);
        path = directory + "/echo.sock";
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 4) != 0) {
            throw std::runtime_error("echo server cannot listen");
        }
        child = ::fork();
        if (child == 0) {
            for (;;) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0) ::_exit(0);
                char buffer[4096];
                for (ssize_t count; (count = ::read(client, buffer, sizeof(buffer))) > 0;) {
                    if (::write(client, buffer, static_cast<std::size_t>(count)) != count) break;
                }
                ::close(client);
            }
        }
        ::close(listener);
        client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("cannot reach the echo server");
        }
    }

    ~EchoServer() {
        ::close(client);
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        ::unlink(path.c_str());
        ::rmdir(directory.c_str());
    }

    void RoundTrip() {
        if (::write(client, kEchoLine.data(), kEchoLine.size()) !=
            static_cast<ssize_t>(kEchoLine.size())) {
            throw std::runtime_error("echo write failed");
        }
        char buffer[256];
        std::size_t received = 0;
        while (received < kEchoLine.size()) {
            const ssize_t count = ::read(client, buffer, sizeof(buffer));
            if (count <= 0) throw std::runtime_error("echo read failed");
            received += static_cast<std::size_t>(count);
        }
    }

private:
    std::string directory;
    std::string path;
    pid_t child = -1;
    int client = -1;
};

json BenchmarkShow() {
    json layers = json::array();
    for (int layer = 1; layer <= kLayers; ++layer) {
        json names = json::array();
        for (int shot = 1; shot < kShotsPerLayer; ++shot) {
            names.push_back("Layer " + std::to_string(layer) + " shot " + std::to_string(shot));
        }
        layers.push_back(names);
    }
    return {{"layers", layers}};
}

/// Everything the benchmarks share, set up once.
struct Stage {
    Stage() : vorlane(Simulator::ForShow(BenchmarkShow())) {
        ::setenv("VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath().c_str(), 1);
        bridge = std::make_unique<VorlaneBridge>();
        bridge->SwitchLayer(3);
        liveShot = bridge->GetShotIDByIndex(50);
        bridge->SetActiveShot(liveShot);
        bridge->Go();
    }

    Simulator vorlane;
    EchoServer echo;
    std::unique_ptr<VorlaneBridge> bridge;
    int liveShot = 0;
};

Stage& TheStage() {
    static Stage stage;
    return stage;
}

void RawEcho(benchmark::State& state) {
    EchoServer& echo = TheStage().echo;
    for (auto _ : state) echo.RoundTrip();
}

void BridgeIsShotIDLive(benchmark::State& state) {
    Stage& stage = TheStage();
    for (auto _ : state) {
        if (!stage.bridge->IsShotIDLive(stage.liveShot))
            state.SkipWithError("the live shot is not live");
    }
}

void RawEcho2000(benchmark::State& state) {
    EchoServer& echo = TheStage().echo;
    for (auto _ : state) {
        for (int round = 0; round < kLayers * kShotsPerLayer * 4; ++round) echo.RoundTrip();
    }
}

/// The catalogue as the program reads it.
void BridgeCatalogueRead(benchmark::State& state) {
    VorlaneBridge& bridge = *TheStage().bridge;
    for (auto _ : state) {
        int shots = 0;
        for (int layer = 1; layer <= kLayers; ++layer) {
            if (!bridge.SwitchLayer(layer)) continue;
            const int count = bridge.GetShotCount();
            for (int position = 1; position <= count; ++position) {
                const std::string name = bridge.GetShotNameWithIndex(position);
                const int id = bridge.GetShotIDByIndex(position);
                if (name.empty() || id <= 0) break;
                benchmark::DoNotOptimize(bridge.IsShotIDInPreview(id));
                benchmark::DoNotOptimize(bridge.IsShotIDLive(id));
                ++shots;
            }
        }
        if (shots != kLayers * kShotsPerLayer) state.SkipWithError("the catalogue is incomplete");
    }
}

/// Keeps each benchmark's time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    /// Compares medians when the runs were repeated, else single runs.
    void PrintRatio(const char* label, const std::string& measured, const std::string& floor,
                    double goal) {
        const auto time = [&](const std::string& name) {
            const auto median = seconds.find(name + "_median");
            if (median != seconds.end()) return median->second;
            const auto single = seconds.find(name);
            return single != seconds.end() ? single->second : 0.0;
        };
        if (time(measured) <= 0 || time(floor) <= 0) return;
        std::printf("%-44s %.2fx the raw echo (goal: within %.1fx)\n", label,
                    time(measured) / time(floor), goal);
    }

private:
    std::map<std::string, double> seconds;
};

}  // namespace

BENCHMARK(RawEcho)->UseRealTime();
BENCHMARK(BridgeIsShotIDLive)->UseRealTime();
BENCHMARK(RawEcho2000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BridgeCatalogueRead)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The machine is shared and its load changes by the second: repeat every
    // benchmark, interleave the repetitions of all of them, and compare
    // medians. Flags given on the command line come later and win.
    std::vector<char*> arguments{argv[0]};
    std::string defaults[] = {"--benchmark_repetitions=7",
                              "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    for (std::string& flag : defaults) arguments.push_back(flag.data());
    for (int index = 1; index < argc; ++index) arguments.push_back(argv[index]);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("one call through the bridge:", "BridgeIsShotIDLive/real_time",
                        "RawEcho/real_time", 1.5);
    reporter.PrintRatio("catalogue read (2,000 calls):", "BridgeCatalogueRead/real_time",
                        "RawEcho2000/real_time", 1.3);
    benchmark::Shutdown();
    return 0;
}
