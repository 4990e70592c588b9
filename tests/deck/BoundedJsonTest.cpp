// What the deck keeps of a JSON text read within bounds: as much as the bounds allow,
// the rest read past and counted, never built.

#include <gtest/gtest.h>

#include "BoundedJson.h"

namespace {

using nlohmann::json;

TEST(BoundedJsonTest, KeepsWhatTheBoundsAllowAndSaysWhatArraysLost) {
    // The cases below show what each bound limits: four levels of nesting, three elements or
    // members in one container, and five bytes in a text or key. Each euro sign is three bytes, so
    // "ab" and one euro fill the five exactly and the second euro is dropped whole.
    const JsonBounds small{4, 3, 5};
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string text;
        /// Null: refused.
        json kept;
    };
    // An array that loses elements is reported by a sibling member, its key plus "LeftOut",
    // holding the number lost: six shots keep three and give shotsLeftOut 3. An object that loses
    // members leaves no such count, and depth is checked even inside elements that would not be
    // kept.
    const Case cases[] = {
        {"within every bound", R"({"a": [1, "two", null], "b": {"c": true}})",
         json::parse(R"({"a": [1, "two", null], "b": {"c": true}})")},
        {"an array too long, in an object", R"({"shots": [1, 2, 3, 4, 5, 6]})",
         json::parse(R"({"shots": [1, 2, 3], "shotsLeftOut": 3})")},
        {"an array too long, at the top: nothing to say it in", "[1, 2, 3, 4]",
         json::parse("[1, 2, 3]")},
        {"the elements left out are containers, read past whole",
         R"({"l": [[1], [2], [3], [4, [5]], {"x": [7]}], "after": 8})",
         json::parse(R"({"l": [[1], [2], [3]], "lLeftOut": 2, "after": 8})")},
        {"an object with too many members keeps the first",
         R"({"a": 1, "b": {"deep": [1]}, "c": 3, "d": 4, "e": 5})",
         json::parse(R"({"a": 1, "b": {"deep": [1]}, "c": 3})")},
        {"texts and keys cut, before a whole character",
         R"({"abcdefgh": "12345678", "k": "ab)" + euro + euro + R"("})",
         json({{"abcde", "12345"}, {"k", "ab" + euro}})},
        {"as deep as allowed", "[[[[1]]]]", json::parse("[[[[1]]]]")},
        {"deeper than allowed, even where it would be left out", R"([1, 2, 3, [[[[[1]]]]]])",
         nullptr},
        {"deeper than allowed", "[[[[[1]]]]]", nullptr},
        {"not JSON", R"({"a": [1, 2)", nullptr},
        {"trailing bytes", "[1] [2]", nullptr},
        {"a scalar", "42", json(42)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::optional<json> parsed = ParseBounded(test.text, small);
        // A null in the table stands for refusal, so a text whose parsed value is null cannot be a
        // case here.
        if (test.kept.is_null()) {
            EXPECT_FALSE(parsed) << parsed->dump();
        } else {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, test.kept);
        }
    }
}

TEST(BoundedJsonTest, AHugeTextCostsWhatIsKept) {
    // Half a million shots in one layer: the value holds 128 of them.
    std::string text = R"({"layers": [{"shots": [)";
    for (int shot = 0; shot < 500000; ++shot) {
        if (shot > 0) text += ",";
        text += R"({"id": )" + std::to_string(shot) + R"(, "name": "Shot )" + std::to_string(shot) +
                R"("})";
    }
    text += "]}]}";
    // Default bounds are used here, not the tiny ones above.
    const std::optional<json> parsed = ParseBounded(text, JsonBounds{});
    ASSERT_TRUE(parsed);
    const json& layer = (*parsed)["layers"][0];
    EXPECT_EQ(layer["shots"].size(), 128u);
    // Ids start at 0, so the 128th and last shot kept has id 127.
    EXPECT_EQ(layer["shots"][127], json({{"id", 127}, {"name", "Shot 127"}}));
    EXPECT_EQ(layer["shotsLeftOut"], 500000 - 128);
}

}  // namespace
