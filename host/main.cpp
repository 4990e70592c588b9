// Entry point of vorlane-keys: checks the command line the host starts the
// program with, builds the plugin and the connection manager, links them and
// hands the main thread to the connection until the host goes away.

#include <cstdlib>
#include <optional>

#include "ButtonImageSet.h"
#include "CommandLine.h"
#include "ESDConnectionManager.h"
#include "VorlaneBridge.h"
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
ESDConnectionManager* theConnectionManager = nullptr;
ESDBasePlugin* thePlugin = nullptr;
}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv);
    if (!commandLine) return 1;

    theConnectionManager = new ESDConnectionManager(commandLine->port, commandLine->pluginUUID,
                                                    commandLine->registerEvent);
    // The pictures are read from Images/ in the current directory: the host starts the
    // program in the plugin folder.
    thePlugin = new VorlanePlugin(
        *theConnectionManager, [] { return std::make_shared<VorlaneBridge>(); }, ButtonImageSet());

    theConnectionManager->Run(*thePlugin);

#if defined(VORLANE_LEAK_CHECK)
    __lsan_do_leak_check();
#endif
    // The plugin's polling thread may still be running. Ending the process
    // without running static destructors keeps that thread from touching
    // torn-down globals (ours or a library's) in its last moments.
    std::_Exit(0);
}
