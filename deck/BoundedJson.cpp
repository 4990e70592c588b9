#include "BoundedJson.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

/// Cuts `text` to at most `bytes`, before a whole character: the parser only hands on
/// well-formed UTF-8, so stepping back over continuation bytes finds a character's start.
void CutText(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

/// Builds the value from the parser's events, keeping only what the bounds allow. The
/// containers being filled are held by pointer from the outermost in: a container only
/// gets a new member while it is the innermost open one, so the pointers to those
/// around it stay valid.
class BoundedBuilder {
public:
    explicit BoundedBuilder(const JsonBounds& limits) : bounds(limits) {}

    bool null() { return Add(nullptr); }
    bool boolean(bool value) { return Add(value); }
    bool number_integer(json::number_integer_t value) { return Add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return Add(value); }
    bool string(json::string_t& value) {
        if (skipped > 0) return true;
        CutText(value, bounds.textBytes);
        return Add(std::move(value));
    }
    // JSON text holds no binary values.
    bool binary(json::binary_t&) { return Add(nullptr); }
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& name) {
        if (skipped > 0) return true;
        Level& level = levels.back();
        level.dropNext = level.kept >= bounds.elements;
        if (level.dropNext) {
            ++level.leftOut;
        } else {
            ++level.kept;
            CutText(name, bounds.textBytes);
            level.key = std::move(name);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    json Take() { return std::move(root); }

private:
    /// One open object or array.
    struct Level {
        json* container = nullptr;
        std::size_t kept = 0;
        std::size_t leftOut = 0;
        /// An object's: the name of the member that comes next, and whether it is dropped.
        std::string key;
        bool dropNext = false;
    };

    /// Whether the next value of the innermost container is kept; counts it either way.
    bool Admit(Level& level) {
        if (level.container->is_object()) return !level.dropNext;
        if (level.kept >= bounds.elements) {
            ++level.leftOut;
            return false;
        }
        ++level.kept;
        return true;
    }

    /// Where the next value of the innermost container goes.
    json& Slot(Level& level) {
        if (level.container->is_object()) return (*level.container)[level.key];
        level.container->push_back(nullptr);
        return level.container->back();
    }

    bool Add(json value) {
        if (skipped > 0) return true;
        if (levels.empty()) {
            root = std::move(value);
            return true;
        }
        Level& level = levels.back();
        if (Admit(level)) Slot(level) = std::move(value);
        return true;
    }

    bool Open(json container) {
        if (levels.size() + skipped >= bounds.depth) return false;
        if (skipped > 0) {
            ++skipped;
            return true;
        }
        if (levels.empty()) {
            root = std::move(container);
            levels.emplace_back();
            levels.back().container = &root;
            return true;
        }
        Level& parent = levels.back();
        if (!Admit(parent)) {
            skipped = 1;
            return true;
        }
        json& placed = Slot(parent);
        placed = std::move(container);
        levels.emplace_back();
        levels.back().container = &placed;
        return true;
    }

    bool Close() {
        if (skipped > 0) {
            --skipped;
            return true;
        }
        const Level done = std::move(levels.back());
        levels.pop_back();
        if (done.leftOut > 0 && done.container->is_array() && !levels.empty() &&
            levels.back().container->is_object()) {
            const Level& parent = levels.back();
            (*parent.container)[parent.key + "LeftOut"] = done.leftOut;
        }
        return true;
    }

    const JsonBounds bounds;
    json root;
    std::vector<Level> levels;
    /// How deep inside a value that is read past, not kept; 0 outside one.
    std::size_t skipped = 0;
};

}  // namespace

std::optional<nlohmann::json> ParseBounded(std::string_view text, const JsonBounds& bounds) {
    BoundedBuilder builder(bounds);
    if (!json::sax_parse(text.data(), text.data() + text.size(), &builder)) return std::nullopt;
    return builder.Take();
}
