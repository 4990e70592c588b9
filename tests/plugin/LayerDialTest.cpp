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

TEST(LayerDial, TheStripShowsThePreviewAndTheLiveShotAndWhereAPushGoes) {
    struct Case {
        std::optional<std::size_t> previewAt;
        std::optional<std::size_t> liveAt;
        int turn;
        json preview;
        json live;
        std::string state;
        std::string browse;
    };
    const json noPreview = {{"value", "PVW none"}, {"color", "#9aa0a7"}};
    const json noLive = {{"value", "LIVE none"}, {"color", "#9aa0a7"}};
    const json previewWide = {{"value", "PVW 1 Wide"}, {"color", "#2fdc5f"}};
    const json liveClose = {{"value", "LIVE 2 Close"}, {"color", "#ff3b30"}};
    const Case cases[] = {
        // At rest on the preview shot: both tallies, nothing to browse.
        {1, 2, 0, previewWide, liveClose, "", ""},
        // Turned onto the live shot: browsing, and a push takes it.
        {1, 2, 1, previewWide, liveClose, "browsing", "Push: 2 Close"},
        {1, 1, 0, previewWide, {{"value", "LIVE 1 Wide"}, {"color", "#ff3b30"}}, "", ""},
        {1, 2, 2, previewWide, liveClose, "browsing", "Push: 3 Guest"},
        // Nothing in preview: the dial rests on Clear Layer, which a push would take.
        {std::nullopt, std::nullopt, 0, noPreview, noLive, "", "Push: 0 Clear"},
        {std::nullopt,
         3,
         1,
         noPreview,
         {{"value", "LIVE 3 Guest"}, {"color", "#ff3b30"}},
         "browsing",
         "Push: 1 Wide"},
    };
    for (const Case& c : cases) {
        LayerDial dial = LinkedDial(c.previewAt, c.liveAt);
        dial.Turn(c.turn);
        const json strip = dial.Feedback();
        SCOPED_TRACE(strip.dump());
        EXPECT_EQ(strip["layer"], json({{"value", "Layer 2"}, {"color", "#ff8a1e"}}));
        EXPECT_EQ(strip["preview"], c.preview);
        EXPECT_EQ(strip["live"], c.live);
        EXPECT_EQ(strip["state"], json({{"value", c.state}, {"color", "#f5a623"}}));
        EXPECT_EQ(strip["browse"], json({{"value", c.browse}, {"color", "#f5a623"}}));
    }
    // Turned away and back: still browsing, but a push changes nothing.
    LayerDial turnedBack = LinkedDial(1, 2);
    turnedBack.Turn(1);
    turnedBack.Turn(-1);
    EXPECT_EQ(turnedBack.Feedback()["state"]["value"], "browsing");
    EXPECT_EQ(turnedBack.Feedback()["browse"]["value"], "");
}

TEST(LayerDial, LongNamesAreShortenedToOneLineOfTheStrip) {
    LayerDial dial(1);
    dial.SetLinked(true);
    std::vector<std::string> names = {"Clear Layer 1"};
    for (int shot = 1; shot <= 12; ++shot) names.push_back("A guest with a very long name");
    dial.SetShots(names, 12, 3);
    dial.Turn(-5);
    const json strip = dial.Feedback();
    EXPECT_EQ(strip["preview"]["value"], "PVW 12 A guest w…");
    EXPECT_EQ(strip["live"]["value"], "LIVE 3 A guest w…");
    EXPECT_EQ(strip["browse"]["value"], "Push: 7 A guest…");
}

TEST(LayerDial, WhileVorlaneIsNotLinkedTheStripSaysSo) {
    LayerDial dial = LinkedDial(1, 1);
    dial.Turn(1);
    dial.SetLinked(false);
    const json strip = dial.Feedback();
    EXPECT_EQ(strip["preview"]["value"], "Vorlane not linked");
    EXPECT_EQ(strip["live"]["value"], "");
    EXPECT_EQ(strip["state"]["value"], "");
    EXPECT_EQ(strip["browse"]["value"], "");
    EXPECT_EQ(strip["layer"]["value"], "Layer 2");
}

TEST(LayerDial, OnlyChangedItemsGoOutAgain) {
    LayerDial dial = LinkedDial(1, 2);
    const json first = dial.Changes();
    EXPECT_EQ(first, dial.Feedback());
    EXPECT_EQ(dial.Changes(), json::object());

    dial.Turn(1);  // from Wide (preview) to Close (live): browsing, and where a push goes
    const json turned = dial.Changes();
    EXPECT_EQ(turned,
              json({{"state", dial.Feedback()["state"]}, {"browse", dial.Feedback()["browse"]}}));

    dial.TookLive();  // Go: Wide is live now
    EXPECT_EQ(dial.Changes(), json({{"live", dial.Feedback()["live"]}}));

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

TEST(LayerDial, NamesAreShortenedWithoutSplittingACharacter) {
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
        EXPECT_EQ(ShortenedName(name, 16), shortened) << name;
    }
}

}  // namespace
