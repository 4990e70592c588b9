// soak_show: a whole show, soaked. Plays an operator and a misbehaving Vorlane against the
// real vorlane-keys and the real vorlane-sim for a given time, and checks all the while
// that the keys tell the truth, that nothing reaches Vorlane unasked, that every press is
// answered, and that the plugin's resources stay where they were.
//
//     soak_show [--seed N] [--minutes M | --seconds S] [--stop-after S] [--plugin-folder PATH]
//
// Without --seed (or SOAK_SEED) a new seed is drawn and printed; without a length, SOAK_MINUTES
// or 10 minutes. --stop-after ends the run early: its steps are those of the whole run up to
// then, so a violation's run can be replayed up to just after it. Exit code: 0 without
// violations, 1 with, 2 when the soak itself could not run.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <random>
#include <string>

#include "SoakRun.h"

namespace {

std::optional<double> NumberFrom(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || value <= 0) return std::nullopt;
    return value;
}

std::string Shortest(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    SoakRun::Options options;
    std::optional<std::uint64_t> seed;
    std::optional<double> seconds;
    for (int index = 1; index < argc; ++index) {
        const std::string name = argv[index];
        const char* value = index + 1 < argc ? argv[index + 1] : nullptr;
        const std::optional<double> number = NumberFrom(value);
        if (name == "--seed" && value != nullptr) {
            seed = std::strtoull(value, nullptr, 10);
        } else if (name == "--minutes" && number) {
            seconds = *number * 60;
        } else if (name == "--seconds" && number) {
            seconds = *number;
        } else if (name == "--stop-after" && number) {
            options.stopAfter = *number;
        } else if (name == "--trace") {
            options.trace = true;
            continue;
        } else if (name == "--plugin-folder" && value != nullptr) {
            // Another build's program, to see what the soak finds in it.
            options.pluginFolder = value;
        } else {
            std::fprintf(stderr,
                         "usage: soak_show [--seed N] [--minutes M | --seconds S] "
                         "[--stop-after S] [--plugin-folder PATH]\n");
            return 2;
        }
        ++index;
    }
    if (!seed) {
        if (const char* text = std::getenv("SOAK_SEED"); text != nullptr && *text != '\0') {
            seed = std::strtoull(text, nullptr, 10);
        } else {
            seed = std::random_device()() % 1000000;
        }
    }
    if (!seconds) {
        const std::optional<double> minutes = NumberFrom(std::getenv("SOAK_MINUTES"));
        seconds = minutes.value_or(10) * 60;
    }
    options.seed = *seed;
    options.seconds = *seconds;
    options.replayCommand = std::string(argv[0]) + " --seed " + std::to_string(*seed) +
                            " --seconds " + Shortest(*seconds);
    options.makeCommand = "SOAK_SEED=" + std::to_string(*seed) +
                          " SOAK_MINUTES=" + Shortest(*seconds / 60) + " make soak";
    // Ctrl-C ends the run in order: programs stopped for a sleep are let go, not left behind.
    std::signal(SIGINT, [](int) { SoakRun::Interrupt(); });
    std::signal(SIGTERM, [](int) { SoakRun::Interrupt(); });
    try {
        SoakRun run(options);
        return run.Run() == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak_show: %s\n", error.what());
        return 2;
    }
}
