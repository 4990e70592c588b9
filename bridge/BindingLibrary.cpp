#include "BindingLibrary.h"

#include <stdexcept>
#include <string>
#include <type_traits>

#include "ExportedMembers.h"
#include "SharedLibrary.h"

namespace {

// The constructor and the destructor are found by name, and a class may export
// two of each under that name: the complete-object and the base-object one.
// They do the same for a class without virtual bases, which a standard-layout
// class never has; and only a virtual destructor has a third, deleting, one.
static_assert(std::is_standard_layout_v<VorlaneBinding>,
              "the bridge takes either constructor and destructor the library exports");
static_assert(!std::has_virtual_destructor_v<VorlaneBinding>,
              "the bridge frees the object's storage itself");

constexpr const char* kClassName = "VorlaneBinding";

/// Points `target` at the member of VorlaneBinding called `member` whose
/// parameters are those of `target` after the object.
template <typename Result, typename... Parameters>
void Bind(void* library, const ExportedMembers& exported, const std::string& member,
          Result (*&target)(VorlaneBinding*, Parameters...), bool required = true) {
    const std::string signature =
        std::string(kClassName) + "::" + member + ExportedMembers::ParameterList<Parameters...>();
    const std::string* symbol = exported.Find(signature);
    void* address =
        symbol == nullptr ? nullptr : shared_library::FindSymbol(library, symbol->c_str());
    if (address == nullptr && required) {
        throw std::runtime_error(std::string(shared_library::kBindingLibraryFile) +
                                 " lacks the member " + signature);
    }
    target = reinterpret_cast<Result (*)(VorlaneBinding*, Parameters...)>(address);
}

}  // namespace

std::shared_ptr<const BindingClass> LoadBindingLibrary() {
    void* library = shared_library::LoadBesideThisLibrary(shared_library::kBindingLibraryFile);
    const ExportedMembers exported(shared_library::ExportedNames(library));
    auto binding = std::make_shared<BindingClass>();
    Bind(library, exported, kClassName, binding->construct);
    Bind(library, exported, std::string("~") + kClassName, binding->destroy);
    Bind(library, exported, "Dispose", binding->dispose, false);
#define VORLANE_BIND_MEMBER(name, result, argument, neutral) \
    Bind(library, exported, #name, binding->name);
    VORLANE_BINDING_OPERATIONS(VORLANE_BIND_MEMBER)
#undef VORLANE_BIND_MEMBER
    return binding;
}
