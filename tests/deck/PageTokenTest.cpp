// The page token is kept beside the profile, so a deck started again accepts
// the tabs that had it; a kept file that another user could have read or
// written is never believed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DeckPeer.h"
#include "DeckProcess.h"
#include "PageToken.h"

namespace {

const std::string kKnown = std::string(63, 'a') + "b";

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The resume key a deck page keeps for its tab lets it in again only while
// the deck process that gave it runs (and gets it the token back, to come
// back after a restart); the token works across restarts.
TEST(PageTokenTest, TheTokenKeptForTheProfileOutlivesTheDeckAndTheResumeKeyDoesNot) {
    TemporaryFolder folder;
    const std::string profile = folder / "profile.json";
    std::string first;
    std::string resumeKey;
    {
        DeckProcess deck(EchoPluginFolder(), profile);
        first = deck.Token();
        DeckPeer page(deck);
        resumeKey = page.ResumeKey();
        ASSERT_TRUE(PageToken::IsWellFormed(resumeKey));
        EXPECT_NE(resumeKey, first);
        EXPECT_EQ(page.GivenToken(), "") << "a page that proved the token is not sent it";
        DeckPeer reloaded(deck.Port(), "/ui", std::nullopt, resumeKey, "resume");
        EXPECT_EQ(reloaded.GivenToken(), first);
        EXPECT_EQ(reloaded.ResumeKey(), resumeKey);
    }
    EXPECT_EQ(ReadFile(profile + ".token"), first + "\n");
    EXPECT_EQ(ModeOf(profile + ".token"), 0600u);
    DeckProcess again(EchoPluginFolder(), profile);
    EXPECT_EQ(again.Token(), first);
    // A page that kept the token is let in at once.
    DeckPeer page(again);
    EXPECT_TRUE(page.WaitFor(
        [](const nlohmann::json& message) { return message.value("type", "") == "hello"; }));
    EXPECT_NE(page.ResumeKey(), resumeKey);
    // The resume key of the deck that stopped does not: the deck's proof
    // does not hold for it, so the page proves nothing.
    EXPECT_THROW(DeckPeer(again.Port(), "/ui", std::nullopt, resumeKey, "resume"),
                 std::runtime_error);
}

TEST(PageTokenTest, AKeptTokenOthersCouldKnowIsReplaced) {
    const struct {
        const char* what;
        mode_t mode;
        bool link;
        const char* notice;
    } cases[] = {
        {"readable by others", 0644, false, "is open to group or others"},
        {"writable by the group", 0620, false, "is open to group or others"},
        {"a link to a file someone else chose", 0600, true, "cannot be opened"},
    };
    for (const auto& kept : cases) {
        SCOPED_TRACE(kept.what);
        TemporaryFolder folder;
        const std::string profile = folder / "profile.json";
        const std::string file = profile + ".token";
        const std::string planted = kept.link ? folder / "planted" : file;
        WriteFile(planted, kKnown + "\n");
        ASSERT_EQ(::chmod(planted.c_str(), kept.mode), 0);
        if (kept.link) std::filesystem::create_symlink(planted, file);
        DeckProcess deck(EchoPluginFolder(), profile);
        EXPECT_NE(deck.Token(), kKnown);
        DeckPeer page(deck);
        EXPECT_TRUE(page.WaitForLog(kept.notice));
        // The file is the deck's own again, and the planted one untouched.
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(ReadFile(file), deck.Token() + "\n");
        if (kept.link) {
            EXPECT_EQ(ReadFile(planted), kKnown + "\n");
        }
    }
}

}  // namespace
