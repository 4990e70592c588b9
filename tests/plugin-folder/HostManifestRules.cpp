/*
 * Walks a manifest and a table of rules side by side and gathers one line of text per mismatch.
 * The walk starts at the rule set named "plugin"; Object passes each listed member to Value, which
 * settles the JSON type first and then recurses through Object and Array, while the place string
 * grows with the depth. Strings that name files are looked up below the given folder. Mismatches
 * in the manifest are collected, so one run can report several, but a rule set missing from the
 * table throws.
 */
#include "HostManifestRules.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "BuildPaths.h"
#include "PngFile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// One to `maximumParts` decimal numbers joined by dots, without leading zeros.
bool IsDottedNumber(const std::string& text, int maximumParts) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        // Without a further dot, find gives npos and min turns it into the end of the text: "6.9"
        // yields "6", then "9". "6." yields an empty last part and is refused below.
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string part = text.substr(start, end - start);
        // "0" alone passes; "01" does not.
        if (part.empty() || (part.size() > 1 && part[0] == '0') ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char character) { return std::isdigit(character); })) {
            return false;
        }
        if (++parts > maximumParts) return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

/// Reverse-DNS: two or more dot-separated parts of lower-case letters, digits and hyphens.
bool IsIdentifier(const std::string& text) {
    // Each part must be non-empty, hence no dot at either end and no two in a row.
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string::npos || text.find('.') == std::string::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](unsigned char character) {
        return std::islower(character) || std::isdigit(character) || character == '-' ||
               character == '.';
    });
}

// Keeps only a reference to the rules, so they must outlive the checker; the folder is copied.
class Checker {
public:
    Checker(const json& rules, const fs::path& folder) : rules(rules), folder(folder) {}

    // Expects `value` to be an object, which both callers make sure of. An empty `where` means the
    // manifest itself, whose members are named without a leading dot.
    void Object(const std::string& where, const std::string& ruleName, const json& value) {
        const json& rule = rules.at(ruleName);
        // Missing members are reported before anything about the present ones; the tests compare
        // that order.
        for (const auto& required : rule.at("required")) {
            if (!value.contains(required.get<std::string>())) {
                Fault(where, "requires property: " + required.get<std::string>());
            }
        }
        const json& members = rule.at("members");
        for (const auto& [name, member] : value.items()) {
            const std::string place = where.empty() ? name : where + "." + name;
            if (!members.contains(name)) {
                // The fault is placed at the enclosing object, and the unknown member's value is
                // not examined.
                Fault(where, "must not contain property: " + name);
            } else {
                Value(place, members.at(name), member);
            }
        }
    }

    std::vector<std::string> faults;

private:
    void Value(const std::string& where, const json& rule, const json& value) {
        const std::string type = rule.at("type");
        // A type name outside the five JSON ones, such as "image" or "file", stands for a string
        // with a further check below.
        const bool fits = (type == "boolean" && value.is_boolean()) ||
                          (type == "integer" && value.is_number_integer()) ||
                          (type == "number" && value.is_number()) ||
                          (type == "object" && value.is_object()) ||
                          (type == "array" && value.is_array()) ||
                          (type != "boolean" && type != "integer" && type != "number" &&
                           type != "object" && type != "array" && value.is_string());
        if (!fits) {
            const bool textual = type == "image" || type == "file" || type == "layout";
            Fault(where, "must be " + (textual ? std::string("string") : type));
            // The steps below convert the value to its declared type and would throw on another
            // one.
            return;
        }
        // A value outside the list is reported, yet its remaining checks still run.
        if (rule.contains("enum") &&
            std::find(rule["enum"].begin(), rule["enum"].end(), value) == rule["enum"].end()) {
            Fault(where, "must be one of " + rule["enum"].dump());
        }
        if (rule.contains("check")) Text(where, rule["check"], value.get<std::string>());
        if (type == "object") Object(where, rule.at("rules"), value);
        if (type == "array") Array(where, rule, value);
        if (type == "image") Image(where, value);
        if (type == "file") File(where, value);
        // rfind from position 0 tests only the first character: "$B1" needs no file,
        // "layouts/dial.json" does.
        if (type == "layout" && value.get<std::string>().rfind('$', 0) != 0) File(where, value);
    }

    void Array(const std::string& where, const json& rule, const json& value) {
        if (value.size() < rule.value("minItems", 0u)) {
            Fault(where,
                  "must have at least " + std::to_string(rule.value("minItems", 0u)) + " items");
        }
        if (rule.contains("maxItems") && value.size() > rule["maxItems"].get<std::size_t>()) {
            Fault(where, "must have at most " + rule["maxItems"].dump() + " items");
        }
        // The set folds equal items together, so ["Keypad", "Keypad"] gives 1 against 2. However
        // many repeat, there is one fault.
        if (rule.value("unique", false) &&
            std::set<json>(value.begin(), value.end()).size() != value.size()) {
            Fault(where, "must not repeat an item");
        }
        for (std::size_t index = 0; index < value.size(); ++index) {
            Value(where + "[" + std::to_string(index) + "]", rule.at("items"), value[index]);
        }
    }

    // An unknown check name counts as a failure, so a misspelt rule shows up as a fault. "6.9.1"
    // is a valid version but not a minimumVersion, which takes two parts.
    void Text(const std::string& where, const std::string& check, const std::string& text) {
        const bool good = check == "identifier"       ? IsIdentifier(text)
                          : check == "version"        ? IsDottedNumber(text, 4)
                          : check == "minimumVersion" ? IsDottedNumber(text, 2)
                                                      : false;
        if (!good) Fault(where, "is not a valid " + check + ": \"" + text + "\"");
    }

    /// A path inside the folder: relative, never climbing out of it.
    bool InsideFolder(const std::string& where, const std::string& path) {
        const fs::path relative(path);
        // Compares whole path components, so a name like "a..b" is not taken for climbing.
        const bool climbs = std::any_of(relative.begin(), relative.end(),
                                        [](const fs::path& part) { return part == ".."; });
        if (path.empty() || relative.is_absolute() || climbs || path.find('\\') != path.npos) {
            Fault(where, "must be a relative path inside the plugin folder: \"" + path + "\"");
            return false;
        }
        return true;
    }

    void File(const std::string& where, const json& value) {
        const std::string path = value;
        // A path already refused is not looked up, so it earns one fault. A directory is no
        // regular file and fails here.
        if (InsideFolder(where, path) && !fs::is_regular_file(folder / path)) {
            Fault(where, "names no file: \"" + path + "\"");
        }
    }

    void Image(const std::string& where, const json& value) {
        const std::string path = value;
        if (!InsideFolder(where, path)) return;
        // Any dot suffix counts as an extension, "icon.v2" as much as "icon.png". Otherwise a .png
        // or a .svg alone is enough.
        if (fs::path(path).has_extension()) {
            Fault(where, "must name the image without its extension: \"" + path + "\"");
        } else if (!fs::is_regular_file(folder / (path + ".png")) &&
                   !fs::is_regular_file(folder / (path + ".svg"))) {
            Fault(where, "names no .png or .svg file: \"" + path + "\"");
        }
    }

    void Fault(const std::string& where, const std::string& what) {
        faults.push_back((where.empty() ? std::string("manifest") : where) + ": " + what);
    }

    const json& rules;
    const fs::path folder;
};

}  // namespace

std::vector<std::string> CheckManifestAgainstHostRules(const json& rules, const json& manifest,
                                                       const fs::path& folder) {
    // Object relies on being given an object, so any other JSON value ends the check here.
    if (!manifest.is_object()) return {"manifest: must be object"};
    Checker checker(rules, folder);
    checker.Object("", "plugin", manifest);
    return checker.faults;
}

// Reads and parses the file again on each call; malformed JSON throws.
json LoadHostManifestRules() {
    return json::parse(ReadWholeFile(fs::path(build_paths::SourceFolder()) /
                                     "tests/plugin-folder/host-manifest-rules.json"));
}
