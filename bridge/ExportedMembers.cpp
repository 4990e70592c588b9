#include "ExportedMembers.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

/// `name` in C++, without ABI tags; nothing when it is not a C++ name.
std::optional<std::string> Demangle(const char* name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    if (status != 0 || text == nullptr) return std::nullopt;
    std::string result = text.get();
    // A tag says which ABI a type's layout follows; the parameter types
    // already decide that, and type names never carry the tags.
    for (std::size_t tag = result.find("[abi:"); tag != std::string::npos;
         tag = result.find("[abi:", tag)) {
        const std::size_t end = result.find(']', tag);
        if (end == std::string::npos) break;
        result.erase(tag, end + 1 - tag);
    }
    return result;
}

}  // namespace

ExportedMembers::ExportedMembers(const std::vector<std::string>& exported) {
    for (const std::string& symbol : exported) {
        if (std::optional<std::string> name = Demangle(symbol.c_str())) {
            symbols.emplace(std::move(*name), symbol);
        }
    }
}

const std::string* ExportedMembers::Find(const std::string& signature) const {
    const auto found = symbols.find(signature);
    return found == symbols.end() ? nullptr : &found->second;
}

std::string ExportedMembers::ParameterListOf(const char* type) {
    // "void (int)": the parameter list follows the result type.
    const std::optional<std::string> function = Demangle(type);
    const std::size_t open = function ? function->find('(') : std::string::npos;
    if (open == std::string::npos) throw std::logic_error("not a function type");
    return function->substr(open);
}
