// The shot catalogue read through a real bridge from the real simulator: order and names,
// the queries, reads that stop part-way, what readers see while a read runs, and reads
// that ask only for what keys show, at a cost that does not grow with the show.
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
        return Refresh(CatalogueWatch::Everything(), keepGoing);
    }
    bool Refresh(
        const CatalogueWatch& watch, const std::function<bool()>& keepGoing = [] { return true; }) {
        return catalogue.Refresh(bridge, bridgeMutex, watch, keepGoing, [](std::uint8_t) {});
    }
    /// The identifier of the shot at 0-based `index` of `layer`, as Vorlane has it now.
    int ShotId(int layer, int index) {
        return simulator.Call("sim.State")["layers"][layer - 1]["shots"][index]["id"];
    }
    /// Puts the shot into preview from another connection, as an operator at Vorlane would.
    void Preview(int layer, int index, bool go = false) {
        const int shotId = ShotId(layer, index);
        simulator.Call("SwitchLayer", {layer});
        simulator.Call("SetActiveShot", {shotId});
        if (go) simulator.Call("Go");
    }
    /// The operations Vorlane received since the last look.
    std::vector<std::string> Operations() {
        std::vector<std::string> operations;
        for (const json& call : simulator.Call("sim.Calls")) operations.push_back(call["op"]);
        return operations;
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
    const auto where = [](const ShotCatalogue::NameLookup& found) {
        const ShotEntry& entry = found.entry;
        switch (found.result) {
            case ShotCatalogue::NameLookup::Result::Found:
                return std::to_string(entry.layer) + "/" + std::to_string(entry.index) +
                       (entry.shotId > 0 ? "" : " without id");
            case ShotCatalogue::NameLookup::Result::NotListed:
                return std::string("none");
            case ShotCatalogue::NameLookup::Result::NotRead:
                break;
        }
        return std::string("not read");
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

TEST(ShotCatalogueTest, AShotWithoutANameKeepsItsPlaceAndAStoppedReadKeepsWhatWasKnown) {
    CatalogueFixture fixture({{"A", "B"}, {"C", "", "D"}, {"E"}, {}, {}});
    // A shot without a name is a shot like any other: the read goes on past it.
    ASSERT_TRUE(fixture.Refresh());
    EXPECT_EQ(fixture.catalogue.Names(),
              (std::vector<std::string>{"Clear Layer 1", "A", "B", "Clear Layer 2", "C", "", "D",
                                        "Clear Layer 3", "E", "Clear Layer 4", "Clear Layer 5"}));
    EXPECT_TRUE(fixture.catalogue.HasShot(2, 3));
    // It is never found by name.
    EXPECT_EQ(fixture.catalogue.FindByName("").result,
              ShotCatalogue::NameLookup::Result::NotListed);

    // A stop request is heard before the very next call, not only between shots.
    fixture.simulator.Call("sim.SetLayer", {1, {"X", "Y"}});
    fixture.simulator.Call("sim.Calls");
    for (const int callsAllowed : {0, 1, 2, 3, 7, 9}) {
        SCOPED_TRACE(callsAllowed);
        int asked = 0;
        EXPECT_FALSE(fixture.Refresh([&] { return asked++ < callsAllowed; }));
        EXPECT_EQ(fixture.simulator.Call("sim.Calls").size(), static_cast<size_t>(callsAllowed));
    }
    // Every read stopped within layer 1: it keeps what was known of it, so no reader ever
    // sees a layer half read.
    EXPECT_EQ(fixture.catalogue.Names().at(1), "A");
    ASSERT_TRUE(fixture.Refresh());
    EXPECT_EQ(fixture.catalogue.Names().at(1), "X");
}

TEST(ShotCatalogueTest, AReaderSeesTheOldOrTheNewCatalogueNeverOneInBetween) {
    CatalogueFixture fixture({{"A1", "A2", "A3"}, {"B1", "B2"}, {}, {}, {}});
    ASSERT_TRUE(fixture.Refresh());
    const std::vector<std::string> before = fixture.catalogue.Names();

    fixture.simulator.Call("sim.SetLayer", {1, {"N1", "N2", "N3"}});
    fixture.simulator.Call("sim.SetLayer", {2, {"M1"}});
    fixture.simulator.Call("sim.Fault", {"GetShotNameWithIndex", "delay", 40});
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

/// `count` shot names: "Shot 1", "Shot 2", ...
std::vector<std::string> NumberedShots(int count) {
    std::vector<std::string> names;
    for (int number = 1; number <= count; ++number)
        names.push_back("Shot " + std::to_string(number));
    return names;
}

TEST(ShotCatalogueTest, AReadOfWhatKeysShowCostsTheSameWhateverTheLayersSize) {
    CatalogueFixture fixture({{"A", "B", "C", "D"}, NumberedShots(100), {}, {}, {}});
    // As in a running show, every layer has a shot live and another in preview.
    fixture.Preview(1, 2, true);
    fixture.Preview(2, 60, true);
    fixture.Preview(1, 4);
    fixture.Preview(2, 90);
    CatalogueWatch watch;
    for (const std::uint8_t layer : {1, 2}) {
        watch.Of(layer).positions = {1, 3};
        watch.Of(layer).onAir = true;
    }
    ASSERT_TRUE(fixture.Refresh(watch));
    fixture.Operations();

    ASSERT_TRUE(fixture.Refresh(watch));
    // Per layer: its switch and count, the identifiers at the shown positions and where the
    // preview and live shots were, and whether those two still are: nothing that grows
    // with the layer.
    const std::vector<std::string> perLayer = {
        "SwitchLayer",      "GetShotCount",     "GetShotIDByIndex",  "GetShotIDByIndex",
        "GetShotIDByIndex", "GetShotIDByIndex", "IsShotIDInPreview", "IsShotIDLive"};
    std::vector<std::string> expected = perLayer;
    expected.insert(expected.end(), perLayer.begin(), perLayer.end());
    EXPECT_EQ(fixture.Operations(), expected);

    const ShotCatalogue& catalogue = fixture.catalogue;
    EXPECT_TRUE(catalogue.IsInPreview(2, 90));
    EXPECT_TRUE(catalogue.IsLive(2, 60));
    EXPECT_FALSE(catalogue.IsInPreview(2, 3));
    EXPECT_TRUE(catalogue.HasShot(2, 100));
    EXPECT_FALSE(catalogue.HasShot(2, 101));
    // The names a dial shows: the preview and live shots', wherever they sit.
    const std::vector<ShotEntry> layer2 = catalogue.LayerShots(2);
    ASSERT_EQ(layer2.size(), 101u);
    EXPECT_EQ(layer2[90].name, "Shot 90");
    EXPECT_TRUE(layer2[90].preview);
    EXPECT_EQ(layer2[60].name, "Shot 60");
    EXPECT_TRUE(layer2[60].live);
}

TEST(ShotCatalogueTest, WhatVorlaneChangesIsSeenByTheNextRead) {
    using Result = ShotCatalogue::NameLookup::Result;
    struct Change {
        const char* what;
        std::function<void(CatalogueFixture&)> make;
        std::function<void(const ShotCatalogue&)> check;
    };
    const auto where = [](const ShotCatalogue::NameLookup& found) {
        return found.result == Result::Found
                   ? std::to_string(found.entry.layer) + "/" + std::to_string(found.entry.index)
               : found.result == Result::NotListed ? "none"
                                                   : "not read";
    };
    const std::vector<Change> changes = {
        {"the preview moves to another shown shot",
         [](CatalogueFixture& fixture) { fixture.Preview(1, 1); },
         [](const ShotCatalogue& catalogue) {
             EXPECT_TRUE(catalogue.IsInPreview(1, 1));
             EXPECT_FALSE(catalogue.IsInPreview(1, 2));
             EXPECT_TRUE(catalogue.IsLive(1, 1));
         }},
        {"the preview moves off the shown shots",
         [](CatalogueFixture& fixture) { fixture.Preview(1, 3); },
         [](const ShotCatalogue& catalogue) {
             EXPECT_FALSE(catalogue.IsInPreview(1, 1));
             EXPECT_FALSE(catalogue.IsInPreview(1, 2));
         }},
        {"a shot is inserted at the front",
         [](CatalogueFixture& fixture) {
             fixture.simulator.Call("sim.SetLayer", {1, {"New", "A", "B", "C"}});
         },
         [](const ShotCatalogue& catalogue) {
             EXPECT_TRUE(catalogue.HasShot(1, 4));
             EXPECT_EQ(catalogue.LayerShots(1)[1].name, "New");
             EXPECT_EQ(catalogue.LayerShots(1)[2].name, "A");
             // B, in preview, moved on to a position no key shows.
             EXPECT_FALSE(catalogue.IsInPreview(1, 2));
             EXPECT_TRUE(catalogue.IsLive(1, 2));
         }},
        {"a shown shot is renamed",
         [](CatalogueFixture& fixture) {
             fixture.simulator.Call("sim.SetLayer", {1, {"A", "Bee", "C"}});
         },
         [](const ShotCatalogue& catalogue) {
             EXPECT_EQ(catalogue.LayerShots(1)[2].name, "Bee");
             EXPECT_FALSE(catalogue.IsInPreview(1, 2));
         }},
        {"a shot the dial's layer does not show goes into preview",
         [](CatalogueFixture& fixture) { fixture.Preview(2, 4, true); },
         [](const ShotCatalogue& catalogue) {
             const std::vector<ShotEntry> shots = catalogue.LayerShots(2);
             ASSERT_EQ(shots.size(), 5u);
             EXPECT_TRUE(shots[4].preview);
             EXPECT_TRUE(shots[4].live);
             EXPECT_EQ(shots[4].name, "S");
             // The go took every layer's preview live, layer 1's too.
             EXPECT_TRUE(catalogue.IsLive(1, 2));
             EXPECT_FALSE(catalogue.PreviewDiffersFromLive());
         }},
        {"a followed name moves along its layer",
         [](CatalogueFixture& fixture) {
             fixture.simulator.Call("sim.SetLayer", {2, {"R", "P", "Q", "S"}});
         },
         [&](const ShotCatalogue& catalogue) {
             EXPECT_EQ(where(catalogue.FindByName("R")), "2/1");
         }},
        {"a followed name appears on a lower layer",
         [](CatalogueFixture& fixture) {
             fixture.simulator.Call("sim.SetLayer", {1, {"A", "B", "C", "R"}});
         },
         [&](const ShotCatalogue& catalogue) {
             EXPECT_EQ(where(catalogue.FindByName("R")), "1/4");
         }},
        {"a followed name goes",
         [](CatalogueFixture& fixture) {
             fixture.simulator.Call("sim.SetLayer", {2, {"P", "Q", "S"}});
         },
         [&](const ShotCatalogue& catalogue) {
             EXPECT_EQ(where(catalogue.FindByName("R")), "none");
             // A name no read asked for is not taken as missing.
             EXPECT_EQ(where(catalogue.FindByName("Q")), "not read");
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        CatalogueFixture fixture({{"A", "B", "C"}, {"P", "Q", "R", "S"}, {}, {}, {}});
        fixture.Preview(1, 1, true);
        fixture.Preview(1, 2);
        CatalogueWatch watch;
        watch.Of(1).positions = {1, 2};
        watch.Of(2).onAir = true;
        watch.anyLayerNames = {"R"};
        ASSERT_EQ(where(fixture.catalogue.FindByName("R")), "not read");
        ASSERT_TRUE(fixture.Refresh(watch));
        ASSERT_EQ(where(fixture.catalogue.FindByName("R")), "2/3");
        ASSERT_TRUE(fixture.catalogue.IsInPreview(1, 2));
        change.make(fixture);
        ASSERT_TRUE(fixture.Refresh(watch));
        change.check(fixture.catalogue);
    }
}

TEST(ShotCatalogueTest, ALayerThatStopsAnsweringKeepsWhatWasKnownUntilItsRefusalIsSure) {
    CatalogueFixture fixture({{"A", "B"}, {"C"}, {}, {}, {}});
    CatalogueWatch watch;
    watch.Of(1).positions = {1, 2};
    watch.Of(2).positions = {1};
    ASSERT_TRUE(fixture.Refresh(watch));

    // Vorlane going away in the middle of a read refuses the layer as a disabled layer
    // would, and counts no shot at all: neither wipes out what the keys show.
    fixture.simulator.Call("sim.Fault", {"GetShotCount", "error", 0});
    EXPECT_FALSE(fixture.Refresh(watch));
    EXPECT_TRUE(fixture.catalogue.HasShot(1, 2));
    fixture.simulator.Call("sim.Fault", {"GetShotCount", "none", 0});
    fixture.simulator.Call("sim.EnableLayer", {1, false});
    EXPECT_FALSE(fixture.Refresh(watch));
    EXPECT_TRUE(fixture.catalogue.HasShot(1, 2));
    EXPECT_TRUE(fixture.catalogue.HasShot(2, 1));

    // Refused again: the layer is disabled, and lists nothing.
    EXPECT_TRUE(fixture.Refresh(watch));
    EXPECT_FALSE(fixture.catalogue.HasShot(1, 1));
    EXPECT_TRUE(fixture.catalogue.HasShot(2, 1));
    fixture.simulator.Call("sim.EnableLayer", {1, true});
    EXPECT_TRUE(fixture.Refresh(watch));
    EXPECT_TRUE(fixture.catalogue.HasShot(1, 2));
}

TEST(ShotCatalogueTest, ALayerLongerThanKeysCanSelectIsReadAsFarAsTheyReach) {
    for (const int count : {256, 300}) {
        SCOPED_TRACE(count);
        CatalogueFixture fixture({NumberedShots(count - 1), {"A"}, {}, {}, {}});
        ASSERT_TRUE(fixture.Refresh());
        const ShotCatalogue& catalogue = fixture.catalogue;
        EXPECT_EQ(catalogue.ShotCount(1), count);
        EXPECT_EQ(catalogue.ShotsLeftOut(), static_cast<std::size_t>(count) - kMaxPositions);
        EXPECT_TRUE(catalogue.HasShot(1, 127));
        EXPECT_FALSE(catalogue.HasShot(1, 128));
        EXPECT_EQ(catalogue.LayerShots(1).size(), kMaxPositions);
        EXPECT_EQ(catalogue.LayerShots(1)[127].name, "Shot 127");
        // The next layer is read as ever.
        EXPECT_EQ(catalogue.LayerShots(2)[1].name, "A");
    }
}

}  // namespace
