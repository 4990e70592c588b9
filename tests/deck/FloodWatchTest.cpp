// When the deck calls a plugin's messages a flood: arrival patterns against
// the limit of 100 a second, with time given by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FloodWatch.h"

namespace {

using std::chrono::milliseconds;

struct Burst {
    /// When the burst starts, from the start of the pattern.
    milliseconds start;
    int messages;
    /// Time between two messages of the burst.
    milliseconds spacing;
};

/// How many floods a pattern of bursts starts; bursts may overlap in time.
int FloodsStarted(const std::vector<Burst>& bursts) {
    std::vector<milliseconds> arrivals;
    for (const auto& burst : bursts) {
        for (int message = 0; message < burst.messages; ++message) {
            arrivals.push_back(burst.start + message * burst.spacing);
        }
    }
    std::stable_sort(arrivals.begin(), arrivals.end());
    FloodWatch watch(100);
    const FloodWatch::Clock::time_point origin{};
    int floods = 0;
    for (const auto arrival : arrivals) {
        floods += watch.Note(origin + arrival) ? 1 : 0;
    }
    return floods;
}

TEST(FloodWatchTest, CountsOneFloodPerEpisodeAboveTheLimit) {
    const struct {
        const char* what;
        std::vector<Burst> bursts;
        int floods;
    } cases[] = {
        {"100 at once is the limit, not a flood", {{milliseconds(0), 100, milliseconds(0)}}, 0},
        {"101 within a second", {{milliseconds(0), 101, milliseconds(9)}}, 1},
        {"101 spread over just over a second", {{milliseconds(0), 101, milliseconds(10)}}, 0},
        {"a long flood is one flood", {{milliseconds(0), 20000, milliseconds(1)}}, 1},
        {"90 a second for a minute", {{milliseconds(0), 5400, milliseconds(11)}}, 0},
        {"two floods with a quiet second between",
         {{milliseconds(0), 300, milliseconds(0)}, {milliseconds(2000), 300, milliseconds(0)}},
         2},
        // Hovering about the limit after a flood does not start new ones.
        {"a flood that eases to 100 a second, now and then 101",
         {{milliseconds(0), 200, milliseconds(0)},
          {milliseconds(10), 3000, milliseconds(10)},
          {milliseconds(1505), 10, milliseconds(2000)}},
         1},
        {"a flood, calm at 40 a second, then a flood again",
         {{milliseconds(0), 200, milliseconds(0)},
          {milliseconds(100), 80, milliseconds(25)},
          {milliseconds(2200), 200, milliseconds(1)}},
         2},
    };
    for (const auto& pattern : cases) {
        SCOPED_TRACE(pattern.what);
        EXPECT_EQ(FloodsStarted(pattern.bursts), pattern.floods);
    }
}

TEST(FloodWatchTest, ResetForgetsTheFlood) {
    FloodWatch watch(3);
    const FloodWatch::Clock::time_point origin{};
    EXPECT_FALSE(watch.Note(origin));
    EXPECT_FALSE(watch.Note(origin));
    EXPECT_FALSE(watch.Note(origin));
    EXPECT_TRUE(watch.Note(origin));
    EXPECT_TRUE(watch.Flooding());
    watch.Reset();
    EXPECT_FALSE(watch.Flooding());
    for (int message = 0; message < 3; ++message) {
        EXPECT_FALSE(watch.Note(origin));
    }
    EXPECT_TRUE(watch.Note(origin));
}

}  // namespace
