#include "BindingLibrary.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

/// Any object of this library: dladdr() on it names the library's file.
const char kLocationAnchor = 0;

std::string FolderOfThisLibrary() {
    Dl_info info{};
    if (::dladdr(&kLocationAnchor, &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("cannot tell where libVorlaneBridge.so was loaded from");
    }
    std::string path = info.dli_fname;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

template <typename Function>
void Bind(void* library, const char* symbol, Function& target, bool required = true) {
    void* address = ::dlsym(library, symbol);
    if (address == nullptr && required) {
        throw std::runtime_error(std::string("libVorlaneLibrary.so lacks the member ") + symbol);
    }
    target = reinterpret_cast<Function>(address);
}

}  // namespace

std::shared_ptr<const BindingMembers> LoadBindingLibrary() {
    const std::string path = FolderOfThisLibrary() + "/libVorlaneLibrary.so";
    // Never closed: like an assembly, the library stays once loaded, and a
    // second load only finds it again.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error"));
    }
    auto members = std::make_shared<BindingMembers>();
    // The symbol names of the members as the library exports them (Itanium
    // C++ ABI, the one GCC and Clang use on Linux).
    Bind(library, "_ZN14VorlaneBindingC1Ev", members->construct);
    Bind(library, "_ZN14VorlaneBindingD1Ev", members->destroy);
    Bind(library, "_ZN14VorlaneBinding7DisposeEv", members->dispose, false);
    Bind(library, "_ZN14VorlaneBinding16IsVorlaneRunningEv", members->isVorlaneRunning);
    Bind(library, "_ZN14VorlaneBinding10InitializeEv", members->initialize);
    Bind(library, "_ZN14VorlaneBinding14GarbageCollectEv", members->garbageCollect);
    Bind(library, "_ZN14VorlaneBinding14SwitchDocumentEi", members->switchDocument);
    Bind(library, "_ZN14VorlaneBinding11SwitchLayerEi", members->switchLayer);
    Bind(library, "_ZN14VorlaneBinding12GetShotCountEv", members->getShotCount);
    Bind(library, "_ZN14VorlaneBinding16GetShotIDByIndexEi", members->getShotIDByIndex);
    Bind(library,
         "_ZN14VorlaneBinding15GetShotIDByNameERKSt8optionalINSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEEE",
         members->getShotIDByName);
    Bind(library, "_ZN14VorlaneBinding20GetShotNameWithIndexB5cxx11Ei", members->getShotNameWithIndex);
    Bind(library, "_ZN14VorlaneBinding13SetActiveShotEi", members->setActiveShot);
    Bind(library, "_ZN14VorlaneBinding12IsActiveShotEi", members->isActiveShot);
    Bind(library, "_ZN14VorlaneBinding17IsShotIDInPreviewEi", members->isShotIDInPreview);
    Bind(library, "_ZN14VorlaneBinding12IsShotIDLiveEi", members->isShotIDLive);
    Bind(library, "_ZN14VorlaneBinding2GoEv", members->go);
    Bind(library, "_ZN14VorlaneBinding14IsBroadcastingEv", members->isBroadcasting);
    Bind(library, "_ZN14VorlaneBinding14StartBroadcastEv", members->startBroadcast);
    Bind(library, "_ZN14VorlaneBinding13StopBroadcastEv", members->stopBroadcast);
    Bind(library, "_ZN14VorlaneBinding15ToggleBroadcastEv", members->toggleBroadcast);
    Bind(library, "_ZN14VorlaneBinding11IsRecordingEv", members->isRecording);
    Bind(library, "_ZN14VorlaneBinding14StartRecordingEv", members->startRecording);
    Bind(library, "_ZN14VorlaneBinding13StopRecordingEv", members->stopRecording);
    Bind(library, "_ZN14VorlaneBinding12ToggleRecordEv", members->toggleRecord);
    Bind(library, "_ZN14VorlaneBinding12IsAutoLiveOnEv", members->isAutoLiveOn);
    Bind(library, "_ZN14VorlaneBinding11SetAutoLiveEb", members->setAutoLive);
    return members;
}
