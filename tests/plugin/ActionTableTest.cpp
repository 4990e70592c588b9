// The one table from action identifier to part: exact identifiers only, and the calls that
// go to every part, in the order of the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionIds.h"
#include "ActionTable.h"

namespace {

/// Records which of its calls the table made, in one log shared by the parts.
class RecordingPart final : public ActionPart {
public:
    RecordingPart(std::string name, std::vector<std::string>& log, bool withholds = false)
        : mName(std::move(name)), mLog(log), mWithholds(withholds) {}

    void Watch(Mutex&, CatalogueWatch&) const override { mLog.push_back(mName + " watch"); }
    void MarkSelected(Mutex&, const Selection& selection) override {
        mLog.push_back(mName + " selected " + selection.context);
    }
    void MarkTaken(Mutex&) override { mLog.push_back(mName + " taken"); }
    bool TakeRead(Mutex&, const LayerMarks&) override {
        mLog.push_back(mName + " read");
        return mWithholds;
    }
    void ForgetStates(Mutex&) override { mLog.push_back(mName + " forget"); }
    void PaintShots(Mutex&) override { mLog.push_back(mName + " shots"); }
    void PaintToggles(Mutex&) override { mLog.push_back(mName + " toggles"); }

private:
    const std::string mName;
    std::vector<std::string>& mLog;
    const bool mWithholds;
};

TEST(ActionTableTest, FindsAPartByItsExactIdentifierOnly) {
    std::vector<std::string> log;
    RecordingPart record("record", log);
    RecordingPart dial("dial", log);
    ActionTable table;
    table.Add(action_ids::kRecord, record);
    table.Add(action_ids::kLayerDial, dial);

    EXPECT_EQ(table.Find("net.nimbrel.vorlane.record"), &record);
    EXPECT_EQ(table.Find("net.nimbrel.vorlane.layerdial"), &dial);
    // Another case, a prefix, a longer name, another action, nothing: no part.
    for (const char* other :
         {"net.nimbrel.vorlane.Record", "net.nimbrel.vorlane.recor", "net.nimbrel.vorlane.recordx",
          "net.nimbrel.vorlane.go", "", "net.nimbrel.vorlane.record "}) {
        EXPECT_EQ(table.Find(other), nullptr) << "'" << other << "'";
    }
    EXPECT_TRUE(log.empty());
}

TEST(ActionTableTest, EveryPartHearsEveryCallInTheOrderOfTheRows) {
    std::vector<std::string> log;
    // The first part withholds what a press changed; the second must still take the read.
    RecordingPart shots("shots", log, true);
    RecordingPart dials("dials", log);
    ActionTable table;
    table.Add(action_ids::kShot, shots);
    table.Add(action_ids::kLayerDial, dials);

    Mutex registry;
    MutexLock lock(registry);
    CatalogueWatch watch;
    table.Watch(registry, watch);
    Selection selection;
    selection.context = "k";
    table.MarkSelected(registry, selection);
    table.MarkTaken(registry);
    EXPECT_TRUE(table.TakeRead(registry, LayerMarks{}));
    table.ForgetStates(registry);
    table.PaintShots(registry);
    table.PaintToggles(registry);
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "shots watch", "dials watch", "shots selected k", "dials selected k",
                  "shots taken", "dials taken", "shots read", "dials read", "shots forget",
                  "dials forget", "shots shots", "dials shots", "shots toggles", "dials toggles"}));

    // No part withholds: neither does the table.
    log.clear();
    ActionTable quiet;
    quiet.Add(action_ids::kLayerDial, dials);
    EXPECT_FALSE(quiet.TakeRead(registry, LayerMarks{}));
}

}  // namespace
