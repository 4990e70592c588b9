// The layer dial's rules alone: where it stands, how it turns, what its strip shows and
// that only changed items go out again.
#include <gtest/gtest.h>

#include "LayerDial.h"

namespace {

using nlohmann::json;

LayerDial LinkedDial(std::optional<std::size_t> preview, std::optional<std::size_t> live) {
    LayerDial dial(2);
    dial.SetLinked(true);
    dial.SetShots({"Clear Layer 2", "Wide", "Close", "Guest"}, preview, live);
    return dial;
}

TEST(LayerDial, RestsOnThePreviewShotAndTurnsOneShotPerTickStoppingAtTheEnds) {
    LayerDial dial = LinkedDial(2, std::nullopt);
    EXPECT_EQ(dial.StandsOn(), 2u);
    EXPECT_TRUE(dial.Turn(1));
    EXPECT_EQ(dial.StandsOn(), 3u);
    EXPECT_FALSE(dial.Turn(1));  // the last shot: stays
    EXPECT_EQ(dial.StandsOn(), 3u);
    EXPECT_TRUE(dial.Turn(-10));
    EXPECT_EQ(dial.StandsOn(), 0u);  // Clear Layer comes first
    EXPECT_FALSE(dial.Turn(-1));
    dial.Rest();
    EXPECT_EQ(dial.StandsOn(), 2u);

    // No shot in preview: the dial rests on the first; an empty layer has nowhere to stand.
    EXPECT_EQ(LinkedDial(std::nullopt, std::nullopt).StandsOn(), 0u);
    LayerDial empty(3);
    EXPECT_EQ(empty.StandsOn(), std::nullopt);
    EXPECT_FALSE(empty.Turn(1));
}

TEST(LayerDial, ABrowsedPositionBeyondAShrunkLayerMovesToItsEnd) {
    LayerDial dial = LinkedDial(0, std::nullopt);
    dial.Turn(3);
    dial.SetShots({"Clear Layer 2", "Wide"}, 0, std::nullopt);
    EXPECT_EQ(dial.StandsOn(), 1u);
}

TEST(LayerDial, TheStripShowsLayerNamePositionAndTally) {
    struct Case {
        std::optional<std::size_t> preview;
        std::optional<std::size_t> live;
        int turn;
        json name;
        std::string position;
        std::string tally;
        std::string colour;
    };
    const Case cases[] = {
        {1, 2, 0, "Wide", "2 / 4", "PREVIEW", "#2fdc5f"},
        {1, 2, 1, "Close", "3 / 4", "LIVE", "#ff3b30"},
        {1, 1, 0, "Wide", "2 / 4", "LIVE", "#ff3b30"},  // live wins over preview
        {1, 2, 2, "Guest", "4 / 4", "", "#747a82"},
        {std::nullopt, std::nullopt, 0, "Clear Layer", "1 / 4", "", "#747a82"},
    };
    for (const Case& c : cases) {
        LayerDial dial = LinkedDial(c.preview, c.live);
        dial.Turn(c.turn);
        const json strip = dial.Feedback();
        SCOPED_TRACE(strip.dump());
        EXPECT_EQ(strip["layer"], json({{"value", "Layer 2"}, {"color", "#ff8a1e"}}));
        EXPECT_EQ(strip["name"]["value"], c.name);
        EXPECT_EQ(strip["position"], c.position);
        EXPECT_EQ(strip["tally"], json({{"value", c.tally}, {"color", c.colour}}));
        EXPECT_EQ(strip["tallyBar"]["value"], c.tally.empty() ? 0 : 100);
        EXPECT_EQ(strip["tallyBar"]["bar_fill_c"], c.colour);
    }
}

TEST(LayerDial, WhileVorlaneIsNotLinkedTheStripSaysSo) {
    LayerDial dial = LinkedDial(1, 1);
    dial.SetLinked(false);
    const json strip = dial.Feedback();
    EXPECT_EQ(strip["name"]["value"], "Vorlane not linked");
    EXPECT_EQ(strip["position"], "");
    EXPECT_EQ(strip["tally"]["value"], "");
    EXPECT_EQ(strip["layer"]["value"], "Layer 2");
}

TEST(LayerDial, OnlyChangedItemsGoOutAgain) {
    LayerDial dial = LinkedDial(1, 2);
    const json first = dial.Changes();
    EXPECT_EQ(first, dial.Feedback());
    EXPECT_EQ(dial.Changes(), json::object());

    dial.Turn(1);  // Wide (preview) to Close (live): everything but the layer changes
    const json turned = dial.Changes();
    EXPECT_EQ(turned, json({{"name", dial.Feedback()["name"]},
                            {"position", "3 / 4"},
                            {"tally", dial.Feedback()["tally"]},
                            {"tallyBar", dial.Feedback()["tallyBar"]}}));

    dial.TookLive();  // Go: Wide is live now; the dial stands on Close, which is not
    EXPECT_EQ(dial.Changes().size(), 2u);  // tally and tallyBar only

    dial.ForgetSent();
    EXPECT_EQ(dial.Changes(), dial.Feedback());
}

TEST(LayerDial, LayerComesFromTheSettingsAsText) {
    const std::pair<json, int> cases[] = {
        {{{"layer", "3"}}, 3}, {{{"layer", "5"}}, 5}, {json::object(), 1},    {{{"layer", 3}}, 1},
        {{{"layer", "6"}}, 1}, {{{"layer", "0"}}, 1}, {{{"layer", "33"}}, 1}, {nullptr, 1},
    };
    for (const auto& [settings, layer] : cases) {
        EXPECT_EQ(LayerDial::LayerFromSettings(settings), layer) << settings.dump();
    }
}

TEST(LayerDial, LongNamesAreShortenedWithoutSplittingACharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"Short", "Short"},
        {"Exactly sixteen!", "Exactly sixteen!"},
        {"Seventeen letters", "Seventeen lette…"},
        // Two-byte and four-byte characters count as one each and stay whole.
        {"Bühne Bühne Bühne Bühne", "Bühne Bühne Büh…"},
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…"},
        {"", ""},
    };
    for (const auto& [name, shortened] : cases) {
        EXPECT_EQ(ShortenedName(name, LayerDial::kNameCharacters), shortened) << name;
    }
}

}  // namespace
