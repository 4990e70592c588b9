// Entry point of vorlane-keys: checks the command line the host starts the
// program with, builds the connection manager and the plugin, hands the main
// thread to the connection until the host goes away, then lets both stop in
// order: the plugin first (its threads end and let go of the bridge), then
// the connection it used.

#include <memory>
#include <optional>

#include "ButtonImageSet.h"
#include "CommandLine.h"
#include "ESDConnectionManager.h"
#include "VorlaneBridge.h"
#include "VorlanePlugin.h"

int main(int argc, char* argv[]) {
    const std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv);
    if (!commandLine) return 1;

    ESDConnectionManager connection(commandLine->port, commandLine->pluginUUID,
                                    commandLine->registerEvent);
    // The pictures are read from Images/ in the current directory: the host starts the
    // program in the plugin folder.
    VorlanePlugin plugin(
        connection, [] { return std::make_shared<VorlaneBridge>(); }, ButtonImageSet());

    connection.Run(plugin);
    return 0;
}
