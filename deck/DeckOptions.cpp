#include "DeckOptions.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Accepts plain decimal digits only: "0080" gives 80, while "+80", "-1" and " 80" are refused. The
// limit of nine characters keeps the largest value at 999999999, which fits a 32-bit int, so the
// multiplication below cannot overflow. Both bounds are inclusive.
std::optional<int> ParseBoundedInteger(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string DeckUsage() {
    return "usage: vorlane-deck --plugin FOLDER [options]\n"
           "  --plugin FOLDER          plugin folder to host (it holds manifest.json)\n"
           "  --profile FILE           where the keys are kept\n"
           "                           (default $XDG_CONFIG_HOME/vorlane-deck/profile.json)\n"
           "  --port N                 port of the page and the plugin link (default: a free one)\n"
           "  --restart-delay-ms N     wait before restarting a plugin that died (default 1000)\n"
           "  --watch-interval-ms N    how often Vorlane is looked at (default 500)\n"
           "  --sleep-ms N             how long the page's Sleep and wake sleeps (default 1000)\n"
           "  --simulator PROGRAM      the simulated Vorlane started by the page's Start button\n"
           "                           (default: vorlane-sim beside this program)\n"
           "  --show FILE              show file for simulators started from the page\n"
           "  --socket PATH            automation socket of Vorlane (also given to the plugin)\n"
           "  --web FOLDER             the page's own files (default: deck-web beside this "
           "program)\n";
}

DeckOptionsResult ParseDeckOptions(const std::vector<std::string>& arguments) {
    DeckOptionsResult result;
    DeckOptions options;
    using Setter = std::function<bool(const std::string&)>;
    auto text = [](std::string& target) {
        return Setter([&target](const std::string& value) {
            target = value;
            return !value.empty();
        });
    };
    auto number = [](int& target, int low, int high) {
        return Setter([&target, low, high](const std::string& value) {
            auto parsed = ParseBoundedInteger(value, low, high);
            if (parsed) {
                target = *parsed;
            }
            return parsed.has_value();
        });
    };
    const std::map<std::string, Setter> setters = {
        {"--plugin", text(options.pluginFolder)},
        {"--profile", text(options.profilePath)},
        {"--port", number(options.port, 0, 65535)},
        {"--restart-delay-ms", number(options.restartDelayMs, 0, 600000)},
        {"--watch-interval-ms", number(options.watchIntervalMs, 50, 600000)},
        {"--sleep-ms", number(options.sleepMs, 50, 600000)},
        {"--simulator", text(options.simulatorProgram)},
        {"--show", text(options.showFile)},
        {"--socket", text(options.socketPath)},
        {"--web", text(options.webFolder)},
    };
    for (std::size_t position = 0; position < arguments.size(); ++position) {
        const std::string& flag = arguments[position];
        if (flag == "--help" || flag == "-h") {
            result.helpRequested = true;
            result.message = DeckUsage();
            return result;
        }
        auto setter = setters.find(flag);
        if (setter == setters.end()) {
            result.message = "vorlane-deck: unknown argument '" + flag + "'\n" + DeckUsage();
            return result;
        }
        if (position + 1 >= arguments.size()) {
            result.message = "vorlane-deck: " + flag + " needs a value\n" + DeckUsage();
            return result;
        }
        const std::string& value = arguments[++position];
        if (!setter->second(value)) {
            result.message =
                "vorlane-deck: bad value '" + value + "' for " + flag + "\n" + DeckUsage();
            return result;
        }
    }
    if (options.pluginFolder.empty()) {
        result.message = "vorlane-deck: --plugin FOLDER is required\n" + DeckUsage();
        return result;
    }
    result.options = options;
    return result;
}

std::string DefaultProfilePath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG rules ask, so the profile does
    // not depend on the folder the deck was started from.
    if (configHome != nullptr && configHome[0] == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') {
            // The account entry is asked only when HOME is unset or empty. With HOME=/home/me the
            // result is /home/me/.config/vorlane-deck/profile.json.
            base = home;
        } else if (const passwd* entry = getpwuid(getuid()); entry != nullptr) {
            base = entry->pw_dir;
        } else {
            base = "/tmp";
        }
        base += "/.config";
    }
    return base + "/vorlane-deck/profile.json";
}

std::string PageTokenPath(const std::string& profilePath) {
    return profilePath + ".token";
}
