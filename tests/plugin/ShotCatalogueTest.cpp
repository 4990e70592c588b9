// The shot catalogue read through a real bridge from the real simulator: order and names,
// the queries, reads that stop part-way, and what readers see while a read runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include "BridgeMutex.h"
#include "ShotCatalogue.h"
#include "Simulator.h"
#include "VorlaneBridge.h"

namespace {

using nlohmann::json;

/// A simulator with `layers` (names after each Clear Layer shot) and a bridge to it.
class CatalogueFixture {
public:
    explicit CatalogueFixture(const std::vector<std::vector<std::string>>& layers)
        : simulator(Simulator::ForShow({{"layers", json(layers)}})) {
        setenv("VORLANE_AUTOMATION_SOCKET", simulator.SocketPath().c_str(), 1);
        setenv("VORLANE_CALL_TIMEOUT_MS", "5000", 1);
        bridge = std::make_shared<VorlaneBridge>();
    }

    bool Refresh(const std::function<bool()>& keepGoing = [] { return true; }) {
        return catalogue.Refresh(bridge, bridgeMutex, keepGoing, [](std::uint8_t) {});
    }

    Simulator simulator;
    std::shared_ptr<VorlaneBridge> bridge;
    BridgeMutex bridgeMutex;
    ShotCatalogue catalogue;
};

TEST(ShotCatalogueTest, ReadsEveryLayerInOrderAndAnswersFromWhatItRead) {
    CatalogueFixture fixture(
        {{"Intro", "Wide"}, {"Hidden"}, {"Close", "Wide", "Clear Layer"}, {"Intro"}, {}});
    fixture.simulator.Call("sim.EnableLayer", {2, false});
    const int wide3 = fixture.simulator.Call("sim.State")["layers"][2]["shots"][2]["id"];
    fixture.simulator.Call("SwitchLayer", {3});
    fixture.simulator.Call("SetActiveShot", {wide3});
    fixture.simulator.Call("Go");

    ASSERT_TRUE(fixture.Refresh());
    const ShotCatalogue& catalogue = fixture.catalogue;
    // The disabled layer is left out; every Clear Layer name gets its layer; repeats stay.
    EXPECT_EQ(catalogue.Names(),
              (std::vector<std::string>{"Clear Layer 1", "Intro", "Wide", "Clear Layer 3", "Close",
                                        "Wide", "Clear Layer 3", "Clear Layer 4", "Intro",
                                        "Clear Layer 5"}));

    struct Position {
        std::uint8_t layer, index;
        bool exists, preview, live;
    };
    for (const Position& at : {Position{1, 2, true, false, false},
                               {1, 3, false, false, false},
                               {2, 0, false, false, false},
                               {3, 2, true, true, true},
                               {3, 1, true, false, false},
                               {0, 0, false, false, false},
                               {6, 0, false, false, false},
                               {5, 255, false, false, false}}) {
        SCOPED_TRACE(std::to_string(at.layer) + "/" + std::to_string(at.index));
        EXPECT_EQ(catalogue.HasShot(at.layer, at.index), at.exists);
        EXPECT_EQ(catalogue.IsInPreview(at.layer, at.index), at.preview);
        EXPECT_EQ(catalogue.IsLive(at.layer, at.index), at.live);
    }

    // By name: the lowest layer, then the lowest position; or on one layer only.
    const auto where = [](const std::optional<ShotEntry>& entry) {
        return entry ? std::to_string(entry->layer) + "/" + std::to_string(entry->index) +
                           (entry->shotId > 0 ? "" : " without id")
                     : std::string("none");
    };
    EXPECT_EQ(where(catalogue.FindByName("Wide")), "1/2");
    EXPECT_EQ(where(catalogue.FindByName("Intro")), "1/1");
    EXPECT_EQ(where(catalogue.FindByName("Clear Layer 3")), "3/0");
    EXPECT_EQ(where(catalogue.FindByName("Hidden")), "none");
    EXPECT_EQ(where(catalogue.FindByName("wide")), "none");
    EXPECT_EQ(where(catalogue.FindByNameOnLayer("Wide", 3)), "3/2");
    EXPECT_EQ(where(catalogue.FindByNameOnLayer("Intro", 4)), "4/1");
    EXPECT_EQ(where(catalogue.FindByNameOnLayer("Close", 1)), "none");
    EXPECT_EQ(where(catalogue.FindByNameOnLayer("Wide", 0)), "none");
    EXPECT_EQ(where(catalogue.FindByNameOnLayer("Wide", 6)), "none");
}

TEST(ShotCatalogueTest, AShotWithoutANameKeepsItsPlaceAndAReadThatStopsKeepsWhatItRead) {
    // A shot with an empty name is a shot without a name: the read goes on past it, it
    // keeps its place, and no name finds it.
    CatalogueFixture fixture({{"A", "B"}, {"C", "", "D"}, {"E"}, {}, {}});
    ASSERT_TRUE(fixture.Refresh());
    EXPECT_EQ(fixture.catalogue.Names(),
              (std::vector<std::string>{"Clear Layer 1", "A", "B", "Clear Layer 2", "C", "D",
                                        "Clear Layer 3", "E", "Clear Layer 4", "Clear Layer 5"}));
    EXPECT_TRUE(fixture.catalogue.HasShot(2, 2));
    EXPECT_TRUE(fixture.catalogue.HasShot(3, 1));
    EXPECT_FALSE(fixture.catalogue.FindByName(""));
    EXPECT_EQ(fixture.catalogue.FindByName("D")->index, 3);

    // A stop request is heard before the very next call, not only between shots.
    fixture.simulator.Call("sim.SetLayer", {2, {"C", "X", "D"}});
    ASSERT_TRUE(fixture.Refresh());
    fixture.simulator.Call("sim.Calls");
    for (const int callsAllowed : {0, 1, 2, 3, 7, 9}) {
        SCOPED_TRACE(callsAllowed);
        int asked = 0;
        EXPECT_FALSE(fixture.Refresh([&] { return asked++ < callsAllowed; }));
        EXPECT_EQ(fixture.simulator.Call("sim.Calls").size(), static_cast<size_t>(callsAllowed));
    }
    // Two calls for layer 1's switch and count, four for its first shot, and the last read
    // stopped inside the second shot: the catalogue holds the one shot read whole.
    EXPECT_EQ(fixture.catalogue.Names(), std::vector<std::string>{"Clear Layer 1"});
}

TEST(ShotCatalogueTest, AReaderSeesTheOldOrTheNewCatalogueNeverOneInBetween) {
    CatalogueFixture fixture({{"A1", "A2", "A3"}, {"B1", "B2"}, {}, {}, {}});
    ASSERT_TRUE(fixture.Refresh());
    const std::vector<std::string> before = fixture.catalogue.Names();

    fixture.simulator.Call("sim.SetLayer", {1, {"N1", "N2", "N3"}});
    fixture.simulator.Call("sim.SetLayer", {2, {"M1"}});
    fixture.simulator.Call("sim.Fault", {"GetShotNameWithIndex", "delay", 20});
    std::atomic<bool> done{false};
    std::vector<std::vector<std::string>> seen;
    std::thread reader([&] {
        for (bool last = false; !last;) {
            last = done;  // one more look once the read is over
            std::vector<std::string> names = fixture.catalogue.Names();
            if (seen.empty() || seen.back() != names) seen.push_back(std::move(names));
        }
    });
    // The reads are slow enough that the reader looks many times during this one.
    const auto started = std::chrono::steady_clock::now();
    const bool complete = fixture.Refresh();
    const auto took = std::chrono::steady_clock::now() - started;
    done = true;
    reader.join();
    ASSERT_TRUE(complete);
    EXPECT_GE(took, std::chrono::milliseconds(150));

    const std::vector<std::string> after = fixture.catalogue.Names();
    ASSERT_NE(before, after);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), before);
    EXPECT_EQ(seen.back(), after);
    EXPECT_LE(seen.size(), 2u);
}

}  // namespace
