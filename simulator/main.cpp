// vorlane-sim: plays a running Vorlane on its automation socket.
//
//     vorlane-sim [--show FILE] [--socket PATH] [--tcp]
//
// With --tcp it also serves TCP on 127.0.0.1, as Vorlane does on Windows, and
// writes the endpoint file (port and token) at VORLANE_AUTOMATION_ENDPOINT or
// beside the socket. Prints the socket path once it serves; exits 0 on
// SIGINT, SIGTERM or sim.Quit, 1 on a bad command line or show file, 2 when
// an endpoint cannot be set up safely.

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Endpoint.h"
#include "FileDescriptor.h"
#include "RequestHandler.h"
#include "Server.h"
#include "ShowFile.h"
#include "SocketEndpoint.h"
#include "TcpEndpoint.h"

namespace {

constexpr const char* kUsage = "usage: vorlane-sim [--show FILE] [--socket PATH] [--tcp]\n";

struct Options {
    std::optional<std::string> showFile;
    std::optional<std::string> socketPath;
    bool tcp = false;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view name = argv[index];
        if (name == "--tcp" && !options.tcp) {
            options.tcp = true;
            continue;
        }
        std::optional<std::string>* target = nullptr;
        if (name == "--show") target = &options.showFile;
        if (name == "--socket") target = &options.socketPath;
        if (target == nullptr || target->has_value() || index + 1 >= argc) return std::nullopt;
        *target = argv[++index];
    }
    return options;
}

/// SIGINT and SIGTERM arrive as a readable descriptor, so the serving loop
/// sees them between requests and the socket file is removed on the way out.
int StopSignalDescriptor() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return -1;
    return signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        RequestHandler handler(options->showFile ? show_file::Load(*options->showFile)
                                                 : show_file::Sample());
        const files::FileDescriptor stopSignal(StopSignalDescriptor());
        if (!stopSignal.IsOpen()) {
            std::perror("vorlane-sim: signalfd");
            return 1;
        }
        std::optional<SocketEndpoint> endpoint;
        std::optional<TcpEndpoint> tcpEndpoint;
        try {
            endpoint.emplace(options->socketPath.value_or(automation::DefaultSocketPath()));
            if (options->tcp) {
                tcpEndpoint.emplace(automation::ResolveSimulatorEndpointFile(
                    std::getenv("VORLANE_AUTOMATION_ENDPOINT"), endpoint->Path()));
            }
        } catch (const EndpointRefused& refusal) {
            std::fprintf(stderr, "vorlane-sim: %s\n", refusal.what());
            return 2;
        }
        std::optional<Server::TcpListener> tcp;
        if (tcpEndpoint) tcp = Server::TcpListener{tcpEndpoint->Descriptor(), tcpEndpoint->Token()};
        std::printf("%s\n", endpoint->Path().c_str());
        std::fflush(stdout);
        Server(endpoint->Descriptor(), stopSignal.Get(), handler, std::move(tcp)).Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlane-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
