/*
 * Walks a JSON document against a JSON rule set and collects one line of text per fault. A Checker
 * starts at a named rule set: Object finds the rule of each member, Value checks it and passes
 * objects and arrays back down, so the place grows from "Actions" to "Actions[0].States[1].Image".
 * Path types are also looked up on disk, and a layout file found that way is parsed and checked by
 * a second Checker whose faults join the first one's. A fault does not end the walk, so faults
 * appear in the order the walk meets them. Faults of the document become text, while a needed
 * entry absent from the rules makes json::at throw.
 */
#include "HostManifestRules.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <utility>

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
        // After the last dot find gives npos, and min turns it into the text's length, so the last
        // part is cut like the others: "6.9" gives [0, 1) and [2, 3). With "1." the start ends up
        // at the length, the next part is empty and the text is refused, as is an empty text.
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string part = text.substr(start, end - start);
        if (part.empty() || (part.size() > 1 && part[0] == '0') ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char character) { return std::isdigit(character); })) {
            return false;
        }
        // Counted before the end is tested, so "6.9.1" with a maximum of 2 fails at its third
        // part.
        if (++parts > maximumParts) return false;
        if (end == text.size()) return true;
        start = end + 1;
    }
}

/// Reverse-DNS: two or more dot-separated parts of lower-case letters, digits and hyphens.
bool IsIdentifier(const std::string& text) {
    // The character test below lets dots through anywhere, so empty parts must be ruled out here:
    // ".net", "net." and "net..x" fail, and "net" fails for having no dot.
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string::npos || text.find('.') == std::string::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](unsigned char character) {
        return std::islower(character) || std::isdigit(character) || character == '-' ||
               character == '.';
    });
}

/// A rectangle [x, y, width, height] of whole numbers, as a layout item's "rect".
struct Rect {
    long long x = 0;
    long long y = 0;
    long long width = 0;
    long long height = 0;

    bool Overlaps(const Rect& other) const {
        // Strict comparisons leave the edges out: an item at y 30 with height 20 ends at 50, so
        // one starting at y 50 does not overlap it, and one starting at 49 does if their x ranges
        // cross as well.
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

// Gives nothing for a rect that is absent or is not four integers. The caller then skips the
// item's placement checks and leaves the fault to the rule walk.
std::optional<Rect> ReadRect(const json& item) {
    const auto rect = item.find("rect");
    if (rect == item.end() || !rect->is_array() || rect->size() != 4 ||
        !std::all_of(rect->begin(), rect->end(),
                     [](const json& number) { return number.is_number_integer(); })) {
        return std::nullopt;
    }
    return Rect{(*rect)[0].get<long long>(), (*rect)[1].get<long long>(),
                (*rect)[2].get<long long>(), (*rect)[3].get<long long>()};
}

// One Checker serves one document, since faults adds up over the calls and is not cleared.
class Checker {
public:
    /// `root` names the document in a fault about its top level ("manifest", "layout").
    Checker(const json& rules, const fs::path& folder, std::string root)
        : rules(rules), folder(folder), root(std::move(root)) {}

    /// `lenient`: members the rule set does not list are not faults (an object of a kind
    /// the rules do not know, already named as a fault, whose members mean nothing yet).
    void Object(const std::string& where, const std::string& ruleName, const json& value,
                bool lenient = false) {
        // A rule set has the members and required members of the one it extends, too.
        std::vector<const json*> chain;
        for (std::string name = ruleName; !name.empty();) {
            chain.push_back(&rules.at(name));
            name = rules.at(name).value("extends", "");
        }
        // Missing members are reported before the present ones are looked at, so their faults come
        // first. lenient does not change this part.
        for (const json* rule : chain) {
            for (const auto& required : rule->at("required")) {
                if (!value.contains(required.get<std::string>())) {
                    Fault(where, "requires property: " + required.get<std::string>());
                }
            }
        }
        for (const auto& [name, member] : value.items()) {
            const std::string place = where.empty() ? name : where + "." + name;
            const json* memberRule = nullptr;
            for (const json* rule : chain) {
                // The loop runs through the whole chain, so when several sets list a member, the
                // rule of the one furthest up the extends chain applies.
                if (rule->at("members").contains(name)) memberRule = &rule->at("members").at(name);
            }
            if (memberRule == nullptr) {
                if (!lenient) Fault(where, "must not contain property: " + name);
            } else {
                Value(place, *memberRule, member);
            }
        }
    }

    /// What only a layout's items as a whole can break: each lies inside the canvas, keys
    /// are unique, and items drawn at the same zOrder do not cover each other.
    void LayoutItems(const json& layout) {
        const json& canvas = rules.at("layout").at("canvas");
        const long long width = canvas.at("width");
        const long long height = canvas.at("height");
        const auto items = layout.find("items");
        if (items == layout.end() || !items->is_array()) return;
        std::set<std::string> keys;
        std::vector<std::pair<std::size_t, Rect>> placed;
        for (std::size_t index = 0; index < items->size(); ++index) {
            const json& item = (*items)[index];
            const std::string where = "items[" + std::to_string(index) + "]";
            if (!item.is_object()) continue;
            const auto key = item.find("key");
            // second is false when the key was there already. The fault goes to the later item,
            // whose rect is still checked.
            if (key != item.end() && key->is_string() &&
                !keys.insert(key->get<std::string>()).second) {
                Fault(where + ".key", "repeats the key \"" + key->get<std::string>() + "\"");
            }
            const std::optional<Rect> rect = ReadRect(item);
            if (!rect) continue;
            // An item may end exactly on the edge: on a 200 x 100 canvas {0, 80, 200, 20} fits,
            // while {0, 81, 200, 20} ends at 101. An item that fails is left out of placed, so it
            // raises no overlap faults on top.
            if (rect->x < 0 || rect->y < 0 || rect->width <= 0 || rect->height <= 0 ||
                rect->x + rect->width > width || rect->y + rect->height > height) {
                Fault(where + ".rect", "must lie inside the " + std::to_string(width) + " x " +
                                           std::to_string(height) + " canvas");
                continue;
            }
            // An item without a zOrder counts as 0 and so clashes with one that says 0. Kept as
            // json, a zOrder of the wrong type can be compared without throwing.
            const json zOrder = item.value("zOrder", json(0));
            // placed holds earlier items only, so a pair is compared once and the fault names the
            // later item first.
            for (const auto& [other, otherRect] : placed) {
                if ((*items)[other].value("zOrder", json(0)) == zOrder &&
                    rect->Overlaps(otherRect)) {
                    Fault(where, "overlaps items[" + std::to_string(other) + "] at zOrder " +
                                     zOrder.dump());
                }
            }
            placed.emplace_back(index, *rect);
        }
    }

    std::vector<std::string> faults;

private:
    void Value(const std::string& where, const json& rule, const json& value) {
        const std::string type = rule.at("type");
        if (type == "any") return;
        // The last alternative takes in every other type name, such as image or layout, and asks
        // for a string. A number may be whole, but an integer may not be 1.5.
        const bool fits = (type == "boolean" && value.is_boolean()) ||
                          (type == "integer" && value.is_number_integer()) ||
                          (type == "number" && value.is_number()) ||
                          (type == "object" && value.is_object()) ||
                          (type == "array" && value.is_array()) ||
                          (type != "boolean" && type != "integer" && type != "number" &&
                           type != "object" && type != "array" && value.is_string());
        // The steps below read the value as the type settled here, and get would throw on another
        // one, so a misfit ends the check.
        if (!fits) {
            const bool textual = type == "image" || type == "file" || type == "layout";
            Fault(where, "must be " + (textual ? std::string("string") : type));
            return;
        }
        // contains comes first because operator[] on a const json must not be given an absent key.
        // A value outside the enum still goes through the later checks.
        if (rule.contains("enum") &&
            std::find(rule["enum"].begin(), rule["enum"].end(), value) == rule["enum"].end()) {
            Fault(where, "must be one of " + rule["enum"].dump());
        }
        if (rule.contains("check")) Text(where, rule["check"], value.get<std::string>());
        if ((type == "integer" || type == "number") && rule.contains("minimum") &&
            value.get<double>() < rule["minimum"].get<double>()) {
            Fault(where, "must be at least " + rule["minimum"].dump());
        }
        if ((type == "integer" || type == "number") && rule.contains("maximum") &&
            value.get<double>() > rule["maximum"].get<double>()) {
            Fault(where, "must be at most " + rule["maximum"].dump());
        }
        if (type == "object") ObjectWithVariants(where, rule, value);
        if (type == "array") Array(where, rule, value);
        if (type == "image") Image(where, value);
        if (type == "file") File(where, value);
        // A name starting with $ is a built-in layout without a file in the folder, so it is not
        // looked up. rfind from position 0 tests the first character only.
        if (type == "layout" && value.get<std::string>().rfind('$', 0) != 0)
            LayoutFile(where, value);
    }

    /// An object checked by the rule set its "variants" name for the text of the member they
    /// look at, else by the rule's own; with a variant the rules do not know, only the
    /// members the rule's own set lists are checked (the unknown kind is the fault).
    void ObjectWithVariants(const std::string& where, const json& rule, const json& value) {
        const auto variants = rule.find("variants");
        if (variants == rule.end()) {
            Object(where, rule.at("rules"), value);
            return;
        }
        const auto chosen = value.find(variants->at("member").get<std::string>());
        if (chosen != value.end() && chosen->is_string() &&
            variants->at("rules").contains(chosen->get<std::string>())) {
            Object(where, variants->at("rules").at(chosen->get<std::string>()), value);
        } else {
            // Reached when the deciding member is absent, is no string or names an unknown kind.
            // Required members and listed ones are still checked, so an item of type "slider" gets
            // the fault about its type but none for members that belong to a known kind.
            Object(where, rule.at("rules"), value, true);
        }
    }

    /// A layout file the manifest names: it must be there, and pass the layout rules.
    void LayoutFile(const std::string& where, const json& value) {
        const std::string path = value;
        if (!InsideFolder(where, path)) return;
        if (!fs::is_regular_file(folder / path)) {
            Fault(where, "names no file: \"" + path + "\"");
            return;
        }
        json layout;
        try {
            layout = json::parse(ReadWholeFile(folder / path));
        } catch (const json::parse_error&) {
            Fault(where, "names a layout that is not valid JSON: \"" + path + "\"");
            return;
        }
        // These faults already carry their place inside the layout, so the path goes in front and
        // Fault, which would add a second place, is bypassed.
        for (const std::string& fault : CheckLayoutAgainstHostRules(rules, layout)) {
            faults.push_back(path + " " + fault);
        }
    }

    void Array(const std::string& where, const json& rule, const json& value) {
        if (value.size() < rule.value("minItems", 0u)) {
            Fault(where,
                  "must have at least " + std::to_string(rule.value("minItems", 0u)) + " items");
        }
        if (rule.contains("maxItems") && value.size() > rule["maxItems"].get<std::size_t>()) {
            Fault(where, "must have at most " + rule["maxItems"].dump() + " items");
        }
        // A set keeps equal items once, so ["Keypad", "Keypad"] shrinks from 2 to 1. One fault is
        // given however many repeats there are.
        if (rule.value("unique", false) &&
            std::set<json>(value.begin(), value.end()).size() != value.size()) {
            Fault(where, "must not repeat an item");
        }
        for (std::size_t index = 0; index < value.size(); ++index) {
            Value(where + "[" + std::to_string(index) + "]", rule.at("items"), value[index]);
        }
    }

    void Text(const std::string& where, const std::string& check, const std::string& text) {
        // An unknown check name ends in false, so a misspelt one in the rules shows up as a fault
        // instead of passing unnoticed.
        const bool good = check == "identifier"       ? IsIdentifier(text)
                          : check == "version"        ? IsDottedNumber(text, 4)
                          : check == "minimumVersion" ? IsDottedNumber(text, 2)
                                                      : false;
        if (!good) Fault(where, "is not a valid " + check + ": \"" + text + "\"");
    }

    /// A path inside the folder: relative, never climbing out of it.
    bool InsideFolder(const std::string& where, const std::string& path) {
        const fs::path relative(path);
        // Whole path parts are compared, so "a/../b" is refused although it stays inside, and
        // "..a" is accepted.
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
        // InsideFolder has reported its own fault when it returns false, so one path gives at most
        // one fault. A directory is not a regular file and counts as missing.
        if (InsideFolder(where, path) && !fs::is_regular_file(folder / path)) {
            Fault(where, "names no file: \"" + path + "\"");
        }
    }

    void Image(const std::string& where, const json& value) {
        const std::string path = value;
        if (!InsideFolder(where, path)) return;
        // The extension is what follows the last dot of the file name, so "icons/v1.2" is refused
        // too.
        if (fs::path(path).has_extension()) {
            Fault(where, "must name the image without its extension: \"" + path + "\"");
        } else if (!fs::is_regular_file(folder / (path + ".png")) &&
                   !fs::is_regular_file(folder / (path + ".svg"))) {
            Fault(where, "names no .png or .svg file: \"" + path + "\"");
        }
    }

    void Fault(const std::string& where, const std::string& what) {
        faults.push_back((where.empty() ? root : where) + ": " + what);
    }

    // Held by reference, so the caller's rules must outlive the Checker.
    const json& rules;
    const fs::path folder;
    const std::string root;
};

}  // namespace

std::vector<std::string> CheckManifestAgainstHostRules(const json& rules, const json& manifest,
                                                       const fs::path& folder) {
    // Ends here with one fault, where the walk would report each required member as missing.
    if (!manifest.is_object()) return {"manifest: must be object"};
    Checker checker(rules, folder, "manifest");
    checker.Object("", "plugin", manifest);
    return checker.faults;
}

std::vector<std::string> CheckLayoutAgainstHostRules(const json& rules, const json& layout) {
    if (!layout.is_object()) return {"layout: must be object"};
    Checker checker(rules, fs::path(), "layout");
    checker.Object("", "layout", layout);
    // Runs after Object, so faults of shape come before faults of placement.
    checker.LayoutItems(layout);
    return checker.faults;
}

json LoadHostManifestRules() {
    return json::parse(ReadWholeFile(fs::path(build_paths::SourceFolder()) /
                                     "tests/plugin-folder/host-manifest-rules.json"));
}
