#pragma once

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

/// The functions a shared library exports, by the C++ names a reader writes:
/// "VorlaneBinding::SwitchLayer(int)". The compiler's symbol for that name
/// ("mangled") is never spelled out here; it is read from the library and
/// turned back into C++ by the C++ runtime's demangler.
class ExportedMembers {
public:
    /// `symbols`: the names the library exports, as the dynamic linker sees them.
    explicit ExportedMembers(const std::vector<std::string>& symbols);

    /// The symbol of the function named `signature`, "Class::Member(parameters)"
    /// as the demangler spells it and without ABI tags such as "[abi:cxx11]";
    /// nullptr when the library exports no such function.
    const std::string* Find(const std::string& signature) const;

    /// The parameter list of a function that takes `Parameters`, spelled as the
    /// demangler spells it in a function's name: "(int)", "()".
    template <typename... Parameters>
    static std::string ParameterList() {
        return ParameterListOf(typeid(void(Parameters...)).name());
    }

private:
    /// The parameter list of the function type `type` names in the compiler's type naming.
    static std::string ParameterListOf(const char* type);

    /// Each exported function's demangled name without ABI tags, and its symbol.
    std::map<std::string, std::string> symbols;
};
