#include "BindingLibrary.h"

#include <stdexcept>
#include <string>

#include "SharedLibrary.h"

namespace {

template <typename Function>
void Bind(void* library, const char* symbol, Function& target, bool required = true) {
    void* address = shared_library::FindSymbol(library, symbol);
    if (address == nullptr && required) {
        throw std::runtime_error(std::string(shared_library::kBindingLibraryFile) +
                                 " lacks the member " + symbol);
    }
    target = reinterpret_cast<Function>(address);
}

}  // namespace

std::shared_ptr<const BindingMembers> LoadBindingLibrary() {
    void* library = shared_library::LoadBesideThisLibrary(shared_library::kBindingLibraryFile);
    auto members = std::make_shared<BindingMembers>();
    // The symbol names of the members as the library exports them: the
    // Itanium C++ ABI, which GCC and Clang use on Linux and mingw-w64's GCC
    // uses on Windows too.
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
         "_ZN14VorlaneBinding15GetShotIDByNameERKSt8optionalINSt7__cxx1112basic_stringIDsSt11char_"
         "traitsIDsESaIDsEEEE",
         members->getShotIDByName);
    Bind(library, "_ZN14VorlaneBinding20GetShotNameWithIndexB5cxx11Ei",
         members->getShotNameWithIndex);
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
