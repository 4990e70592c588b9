/*
 * Supplies the layouts dials are drawn from and folds plugin updates into what their items show.
 * Resolve goes one of two ways: a name starting with "$" is built in memory, while any other is
 * read from the plugin folder and must pass checks of size, depth, syntax and shape, in that
 * order. Each refusal is a LayoutError with the name in its text. Merge stands apart: it never
 * looks at a layout, so it takes keys that no layout has. Nothing is kept between calls.
 */
#include "DialLayouts.h"

#include <optional>

#include "JsonLimits.h"
#include "PluginManifest.h"
#include "StaticFiles.h"

namespace dial_layouts {

namespace {

/// Layout files are small; a few hundred items would already be absurd.
constexpr std::size_t kMaximumLayoutBytes = 256 * 1024;

nlohmann::json Text(const char* key, int x, int y, int width, int height, int size,
                    const char* alignment) {
    return {{"key", key},
            {"type", "text"},
            {"rect", {x, y, width, height}},
            {"font", {{"size", size}, {"weight", 600}}},
            {"alignment", alignment},
            {"color", "#ffffff"}};
}

nlohmann::json Pixmap(const char* key, int x, int y, int width, int height) {
    return {{"key", key}, {"type", "pixmap"}, {"rect", {x, y, width, height}}};
}

// The indicator starts empty: its value 0 is the low end of the range 0 to 100 until feedback
// changes it.
nlohmann::json Bar(const char* key, const char* type, int x, int y, int width, int height) {
    return {{"key", key},
            {"type", type},
            {"rect", {x, y, width, height}},
            {"range", {{"min", 0}, {"max", 100}}},
            {"value", 0},
            {"bar_bg_c", "#3a3d42"},
            {"bar_fill_c", "#ffffff"},
            {"bar_border_c", "#747a82"}};
}

// The host lays these out itself: a title, an icon, a value and an indicator.
nlohmann::json BuiltIn(const std::string& name) {
    // Positions are pixels on the 200 × 100 canvas. Titles span x 16 to 184, leaving 16 on either
    // side, and the values and bars also end at 184 (76 + 108, 64 + 120, 52 + 132).
    nlohmann::json items;
    if (name == "$X1") {
        // The list becomes a JSON array because its elements are objects; the library makes an
        // object only of a list of pairs that start with a string. The 56 wide icon at x 72 is
        // centred on 100.
        items = {Text("title", 16, 10, 168, 24, 16, "center"), Pixmap("icon", 72, 40, 56, 56)};
    } else if (name == "$A0") {
        items = {Text("title", 16, 10, 168, 24, 16, "center"),
                 Pixmap("full-canvas", 0, 0, 200, 100)};
    } else if (name == "$A1") {
        items = {Text("title", 16, 10, 168, 24, 16, "center"), Pixmap("icon", 16, 40, 48, 48),
                 Text("value", 76, 40, 108, 48, 20, "right")};
    } else if (name == "$B1" || name == "$B2") {
        // The two names share one arrangement and differ only in the indicator's type and the
        // "id".
        items = {Text("title", 16, 10, 168, 24, 16, "center"), Pixmap("icon", 16, 40, 40, 40),
                 Text("value", 64, 40, 120, 24, 18, "right"),
                 Bar("indicator", name == "$B1" ? "bar" : "gbar", 64, 70, 120, 16)};
    } else if (name == "$C1") {
        // Two rows of icon and bar, the second 36 below the first: icons at y 30 and 66, bars at
        // 36 and 72.
        items = {Text("title", 16, 6, 168, 20, 14, "center"), Pixmap("icon1", 16, 30, 28, 28),
                 Bar("indicator1", "bar", 52, 36, 132, 14), Pixmap("icon2", 16, 66, 28, 28),
                 Bar("indicator2", "bar", 52, 72, 132, 14)};
    } else {
        // Becomes a JSON null, which Resolve takes as the sign of an unknown name.
        return nullptr;
    }
    return {{"id", name}, {"items", items}};
}

bool EndsWithJson(const std::string& name) {
    const std::string suffix = ".json";
    // The name must be longer than the suffix, so ".json" alone does not count. This also keeps
    // the subtraction below from wrapping around.
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Check(const nlohmann::json& layout, const std::string& name) {
    const auto items = layout.is_object() ? layout.find("items") : layout.end();
    if (!layout.is_object() || items == layout.end() || !items->is_array()) {
        throw LayoutError("the layout " + name + " has no \"items\" list");
    }
    for (const auto& item : *items) {
        const auto key = item.is_object() ? item.find("key") : item.end();
        const auto rect = item.is_object() ? item.find("rect") : item.end();
        if (key == item.end() || !key->is_string() || rect == item.end() || !rect->is_array() ||
            rect->size() != 4) {
            throw LayoutError("the layout " + name +
                              " has an item without a \"key\" or a \"rect\" of four numbers");
        }
    }
}

}  // namespace

nlohmann::json Resolve(const PluginManifest& manifest, const std::string& name) {
    // Names with a leading "$" never reach the disk: an unknown one such as "$X9" fails here and
    // is not tried as a file.
    if (!name.empty() && name[0] == '$') {
        nlohmann::json layout = BuiltIn(name);
        if (layout.is_null()) throw LayoutError("there is no built-in layout " + name);
        return layout;
    }
    // The name comes from the plugin: it may only point into the plugin's own folder, by
    // the same rule that serves the folder's files to the page.
    const std::optional<std::string> path =
        EndsWithJson(name) ? ResolveStaticFile(manifest.folder, "/" + name) : std::nullopt;
    // Both a wrong ending and a path that does not resolve to a file end here, and so does an
    // empty name.
    if (!path) {
        throw LayoutError("the layout \"" + name + "\" is no .json file in the plugin folder");
    }
    // Read no further than a layout can be: a huge file is refused having cost a few
    // hundred kilobytes, not its whole size.
    const FileContent content = ReadStaticFile(*path, kMaximumLayoutBytes);
    const std::string& text = content.bytes;
    if (content.outcome == FileContent::Outcome::TooLarge) {
        throw LayoutError("the layout " + name + " is too large or too deep");
    }
    if (content.outcome != FileContent::Outcome::Read) {
        throw LayoutError("cannot read the layout " + name);
    }
    // The depth is measured on the raw text, before the parser builds nested values from it.
    if (NestsDeeperThan(text, kMaximumFileDepth)) {
        throw LayoutError("the layout " + name + " is too large or too deep");
    }
    nlohmann::json layout;
    try {
        layout = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error&) {
        throw LayoutError("the layout " + name + " is not valid JSON");
    }
    Check(layout, name);
    return layout;
}

// `update` must be an object, since entry.key() throws for the elements of an array. Merging
// {"title": "Hi", "indicator": {"value": 40}} into nothing gives {"title": {"value": "Hi"},
// "indicator": {"value": 40}}; a later {"indicator": {"bar_fill_c": "#ff0000"}} keeps the 40.
void Merge(nlohmann::json& feedback, const nlohmann::json& update) {
    if (!feedback.is_object()) feedback = nlohmann::json::object();
    for (auto entry = update.begin(); entry != update.end(); ++entry) {
        // For a new key the brackets insert a null, which the next line turns into an empty
        // object.
        nlohmann::json& item = feedback[entry.key()];
        if (!item.is_object()) item = nlohmann::json::object();
        if (entry->is_object()) {
            // The update goes one level deep: a property that is itself an object, such as "font",
            // is replaced whole.
            item.update(*entry);
        } else {
            item["value"] = *entry;
        }
    }
}

}  // namespace dial_layouts
