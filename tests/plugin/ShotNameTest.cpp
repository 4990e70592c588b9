// How names from Vorlane are kept: valid UTF-8 whatever Vorlane sends, and never longer than
// the cap.
#include <gtest/gtest.h>

#include "ShotName.h"

namespace {

TEST(ShotNameTest, BadBytesBecomeReplacementCharactersAndLongNamesAreCutWhole) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string from;
        std::string kept;
    };
    // Each rejected byte gets its own replacement character, so the two bytes left of a cut
    // three-byte character yield two, and a surrogate yields three.
    const std::vector<Case> cases = {
        {"plain", "Camera 2", "Camera 2"},
        {"well-formed characters", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
         "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
        {"a lone continuation byte", "A\x80Z", "A" + replacement + "Z"},
        {"a character cut short", "A\xE2\x82", "A" + replacement + replacement},
        {"an overlong form", "\xC0\xAF", replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80",
         replacement + replacement + replacement + replacement},
        {"a byte no character starts with", "\xFF", replacement},
        {"empty", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(KeptShotName(test.from), test.kept);
    }

    EXPECT_EQ(KeptShotName(std::string(100000, 'x')), std::string(kMaxNameBytes, 'x'));
    // A character that would cross the cap is left out whole.
    const std::string euros = [] {
        std::string text;
        for (int count = 0; count < 200; ++count) text += "\xE2\x82\xAC";
        return text;
    }();
    const std::string kept = KeptShotName("x" + euros);
    // One byte for the x, then as many whole three-byte euros as fit: a cap of 12 would leave 11
    // bytes, so three euros and a size of 10. The input has 601 bytes, so a cap above 603 would
    // need more euros here.
    EXPECT_EQ(kept.size(), 1 + 3 * ((kMaxNameBytes - 1) / 3));
    // The size alone would not show that the cut fell between two characters.
    EXPECT_EQ(kept.substr(kept.size() - 3), "\xE2\x82\xAC");
}

}  // namespace
