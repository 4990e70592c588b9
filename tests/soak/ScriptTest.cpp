// The soak's stream of steps: the same for a seed every time, a shorter run the start of a
// longer one, and every operator's step aimed at a key that is on screen then.
#include <gtest/gtest.h>

#include <set>

#include "Script.h"

namespace {

std::vector<std::string> Described(const std::vector<Step>& steps, double until) {
    std::vector<std::string> described;
    for (const Step& step : steps) {
        // Leaving at the first step that is too late relies on the steps being in order of time. A
        // limit of 1e9 takes in the whole script.
        if (step.at >= until) break;
        // The time is part of the text, so two streams match only if their steps also come at the
        // same moments, to the six decimals that to_string writes.
        described.push_back(std::to_string(step.at) + " " + step.Describe());
    }
    return described;
}

TEST(ScriptTest, ASeedGivesOneStreamAndAShorterRunReplaysTheStartOfALongerOne) {
    const Script shorter(4242, 300);
    const Script again(4242, 300);
    const Script longer(4242, 3600);
    const Script other(4243, 300);
    EXPECT_EQ(Described(shorter.Steps(), 1e9), Described(again.Steps(), 1e9));
    // Up to shortly before the quiet end of the shorter run, where its last fault may not fit.
    const double until = 300 - Script::kTailSeconds - 10;
    // Only the steps before the limit are compared, since the longer run goes on where the shorter
    // one falls quiet.
    EXPECT_EQ(Described(shorter.Steps(), until), Described(longer.Steps(), until));
    EXPECT_NE(Described(shorter.Steps(), until), Described(other.Steps(), until));
}

TEST(ScriptTest, StepsComeInOrderAndTheOperatorPressesOnlyKeysOnScreen) {
    const Script script(7, 1200);
    const std::vector<std::vector<PlacedKey>> pages = Script::Pages();
    std::set<std::string> onScreen;
    // The first page is on screen before any step has switched pages.
    for (const PlacedKey& key : pages[0]) onScreen.insert(key.context);
    double last = 0;
    std::set<std::string> labels;
    for (const Step& step : script.Steps()) {
        // Equal times are allowed; only a step back in time is wrong.
        EXPECT_GE(step.at, last) << step.Describe();
        last = step.at;
        EXPECT_LT(step.at, 1200 - Script::kTailSeconds) << step.Describe();
        if (!step.label.empty()) labels.insert(step.label);
        // Handled before the check below, so that the steps which follow are held against the new
        // page. A page number out of range makes at throw and fails the test.
        if (step.kind == Step::Kind::ShowPage) {
            onScreen.clear();
            for (const PlacedKey& key : pages.at(static_cast<std::size_t>(step.number))) {
                onScreen.insert(key.context);
            }
        }
        // Releases are exempt, because a key or dial that was pressed on one page may be let go
        // after the page has changed. Steps without a context concern no key.
        if (!step.context.empty() && step.kind != Step::Kind::KeyUp &&
            step.kind != Step::Kind::DialUp) {
            EXPECT_EQ(onScreen.count(step.context), 1u) << step.Describe();
        }
    }
    // Twenty minutes meet every kind of input and fault.
    for (const char* label : {"shot press",
                              "multishot press",
                              "go press",
                              "toggle tap",
                              "broadcast held",
                              "record held",
                              "auto-live press",
                              "dial turn",
                              "dial push",
                              "strip tap",
                              "long touch",
                              "settings change",
                              "settings page opens",
                              "page switch",
                              "impatient presses",
                              "Vorlane: preview changed",
                              "Vorlane: go",
                              "Vorlane: switch",
                              "show edit: shot without a name",
                              "show edit: layer disabled",
                              "slow calls: every call",
                              "slow calls: a press call",
                              "slow calls: a read",
                              "hang",
                              "Vorlane quits",
                              "Vorlane crashes",
                              "host stops reading",
                              "sleep and wake",
                              "terminate and launch"}) {
        // Labels are compared as whole texts, so renaming one in the script has to be repeated
        // here. Seed and length are fixed and give the same stream on each run, so a label is
        // either always met or always missing until the script itself changes.
        EXPECT_EQ(labels.count(label), 1u) << label;
    }
}

}  // namespace
