// The deck's log: each line printed with its time and source, shown on the
// pages, the most recent kept for pages that open later, long texts cut
// between characters.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DeckLog.h"

namespace {

TEST(DeckLogTest, EachLineIsPrintedShownAndKept) {
    std::vector<std::string> printed;
    DeckLog log([&](const std::string& line) { printed.push_back(line); });
    Outbox outbox;
    log.Add(outbox, "plugin", "hello");

    // Fatal, because the next check reads element 0, which does not exist if nothing was printed.
    ASSERT_EQ(printed.size(), 1u);
    // GoogleTest's own regex, not std::regex (whose inlined code trips GCC 12's
    // maybe-uninitialized warning in the sanitizer build).
    EXPECT_THAT(printed[0], testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2} plugin: hello"));
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].to, Outgoing::To::Pages);
    const auto& message = outbox[0].message;
    EXPECT_EQ(message["type"], "log");
    EXPECT_EQ(message["line"]["source"], "plugin");
    EXPECT_EQ(message["line"]["text"], "hello");
    // Pages get the time as a whole number, while the printed line has it as hours, minutes and
    // seconds.
    EXPECT_TRUE(message["line"]["time"].is_number_integer());
    // The kept line must equal the one sent, so a page that opens later sees the same as one
    // already open.
    EXPECT_EQ(log.Lines(), nlohmann::json::array({message["line"]}));
}

TEST(DeckLogTest, OnlyTheMostRecentLinesAreKept) {
    // A log without a print function is allowed; lines are still kept and sent.
    DeckLog log(nullptr);
    Outbox outbox;
    for (std::size_t line = 0; line < DeckLog::kLinesKept + 5; ++line) {
        log.Add(outbox, "deck", "line " + std::to_string(line));
    }
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), DeckLog::kLinesKept);
    EXPECT_EQ(lines.front()["text"], "line 5");
    EXPECT_EQ(lines.back()["text"], "line " + std::to_string(DeckLog::kLinesKept + 4));
    // Dropping old lines affects only what is kept: every line added was still sent to the pages.
    EXPECT_EQ(outbox.size(), DeckLog::kLinesKept + 5);
}

TEST(DeckLogTest, LongTextsAreCutBeforeACharacterNotInsideOne) {
    const std::size_t limit = DeckLog::kTextKept;
    const std::string upToLimit(limit - 1, 'a');
    // The limit counts bytes, and the note gives the size of the whole text. `upToLimit` leaves
    // one byte free, so a longer character placed after it does not fit and goes entirely. With a
    // two-byte character and "b" the size is (limit - 1) + 2 + 1 = limit + 2. In the last case "a"
    // fills the free byte and is kept.
    const struct {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
        {"one byte beyond", std::string(limit + 1, 'a'),
         std::string(limit, 'a') + " [cut: " + std::to_string(limit + 1) + " bytes]"},
        {"a two-byte character across the limit", upToLimit + "\xC3\xA9" + "b",
         upToLimit + " [cut: " + std::to_string(limit + 2) + " bytes]"},
        {"a three-byte character across the limit", upToLimit + "\xE2\x82\xAC",
         upToLimit + " [cut: " + std::to_string(limit + 2) + " bytes]"},
        {"a character that ends at the limit", upToLimit + "a\xC3\xA9",
         upToLimit + "a [cut: " + std::to_string(limit + 2) + " bytes]"},
    };
    for (const auto& test : cases) {
        std::string printed;
        DeckLog log([&](const std::string& line) { printed = line; });
        Outbox outbox;
        log.Add(outbox, "deck", test.text);
        EXPECT_EQ(log.Lines().at(0)["text"], test.kept) << test.what;
        // The colons in the time have no space after them, so the first ": " is the one after the
        // source, and the text starts two characters further on.
        EXPECT_EQ(printed.substr(printed.find(": ") + 2), test.kept) << test.what;
    }
}

}  // namespace
