// How the bridge finds the members of VorlaneBinding: the exported names read
// from the real binding library, and the look-up by C++ name.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "ExportedMembers.h"
#include "SharedLibrary.h"
#include "VorlaneBinding.h"

namespace {

const std::string kBindingLibrary = build_paths::PluginFolder() + "/libVorlaneLibrary.so";

/// The exported functions of `library` as nm lists them: defined, in the text section.
std::set<std::string> FunctionsNmLists(const std::string& library) {
    std::set<std::string> names;
    // Without -C, nm prints the mangled names, the form in which the look-up by handle is expected
    // to give them.
    FILE* output = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    // An empty set cannot equal the names of a library that exports something, so a failed start
    // of nm shows up as a failed test.
    if (output == nullptr) return names;
    char line[4096];
    while (std::fgets(line, sizeof(line), output) != nullptr) {
        // "<address> <type> <name>"
        char type = 0;
        char name[4096];
        // The skipped address is not counted, so a complete line yields 2. The width 4095 leaves
        // room for the terminating null in name. T marks a global function and W a weak one, such
        // as an inline member.
        if (std::sscanf(line, "%*s %c %4095s", &type, name) == 2 && (type == 'T' || type == 'W')) {
            names.insert(name);
        }
    }
    ::pclose(output);
    return names;
}

std::vector<std::string> ExportedNamesOfBindingLibrary() {
    void* library = ::dlopen(kBindingLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in
        // a function that returns one.
        ADD_FAILURE() << ::dlerror();
        return {};
    }
    return shared_library::ExportedNames(library);
}

}  // namespace

TEST(ExportedNames, AreTheFunctionsTheLibraryExports) {
    const std::vector<std::string> names = ExportedNamesOfBindingLibrary();
    const std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique, FunctionsNmLists(kBindingLibrary));
    // The set would hide a name listed twice; equal sizes rule that out.
    EXPECT_EQ(unique.size(), names.size());
}

TEST(ExportedMembers, ParameterListsAreSpelledAsInTheLibrary) {
    EXPECT_EQ(ExportedMembers::ParameterList<>(), "()");
    EXPECT_EQ(ExportedMembers::ParameterList<int>(), "(int)");
    // The const moves behind the type it applies to, as demanglers write it. Signatures passed to
    // Find need this spelling.
    EXPECT_EQ((ExportedMembers::ParameterList<bool, const char*>()), "(bool, char const*)");
}

TEST(ExportedMembers, AMemberIsFoundByItsNameAndParametersOnly) {
    const ExportedMembers exported(ExportedNamesOfBindingLibrary());
    // Holds the parentheses too, so it is appended directly to the member's name.
    const std::string text = ExportedMembers::ParameterList<const ManagedString&>();
    const struct {
        std::string signature;
        bool found;
    } cases[] = {
        {"VorlaneBinding::VorlaneBinding()", true},
        {"VorlaneBinding::~VorlaneBinding()", true},
        {"VorlaneBinding::SwitchLayer(int)", true},
        {"VorlaneBinding::GetShotIDByName" + text, true},
        {"VorlaneBinding::GetShotNameWithIndex(int)", true},  // its ABI tag is not part of the name
        {"VorlaneBinding::SwitchLayer(bool)", false},
        {"VorlaneBinding::SwitchLayer()", false},
        {"VorlaneBinding::GetShotIDByName(int)", false},
        {"VorlaneBinding::SwitchLayer", false},
        {"SwitchLayer(int)", false},
        {"VorlaneBinding::NoSuchMember()", false},
    };
    void* library = ::dlopen(kBindingLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const auto& c : cases) {
        // A null pointer means that no exported member has exactly this class, name and parameter
        // list.
        const std::string* symbol = exported.Find(c.signature);
        EXPECT_EQ(symbol != nullptr, c.found) << c.signature;
        if (symbol != nullptr) {
            // dlsym accepts only the symbol as stored in the library, so this shows that Find
            // returns the mangled name and not the signature it was asked for.
            EXPECT_NE(::dlsym(library, symbol->c_str()), nullptr) << c.signature;
        }
    }
    ::dlclose(library);
}
