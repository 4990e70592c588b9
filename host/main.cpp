// Entry point of vorlane-keys: checks the command line the host starts the
// program with, builds the plugin and the connection manager, links them and
// hands the main thread to the connection until the host goes away.

#include <cstdlib>
#include <optional>

#include "CommandLine.h"
#include "ESDConnectionManager.h"
#include "VorlanePlugin.h"

#if defined(__SANITIZE_ADDRESS__)
#define VORLANE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLANE_LEAK_CHECK 1
#endif
#endif
#if defined(VORLANE_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace {
// Both objects live until the process ends; keeping them here rather than
// in locals of main is what tells the leak checker so.
ESDBasePlugin* thePlugin = nullptr;
ESDConnectionManager* theConnectionManager = nullptr;
}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv);
    if (!commandLine) return 1;

    thePlugin = new VorlanePlugin();
    theConnectionManager = new ESDConnectionManager(commandLine->port, commandLine->pluginUUID,
                                                    commandLine->registerEvent);
    theConnectionManager->plugin = thePlugin;
    thePlugin->connectionManager = theConnectionManager;

    theConnectionManager->Run();

#if defined(VORLANE_LEAK_CHECK)
    __lsan_do_leak_check();
#endif
    // The plugin's polling thread may still be running. Ending the process
    // without running static destructors keeps that thread from touching
    // torn-down globals (ours or a library's) in its last moments.
    std::_Exit(0);
}
