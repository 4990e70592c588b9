// The proofs pages and the deck exchange: a known HMAC-SHA256, so the deck
// agrees with any browser's WebCrypto, and the text a proof covers, so that
// each proof is bound to one side, one deck port, one socket and one pair of
// nonces. The exchange itself is tried against the real program in
// DeckServerTest and PageTokenTest, and with a real browser.

#include <gtest/gtest.h>

#include "PageHandshake.h"

namespace {

using nlohmann::json;

const std::string kToken(64, 'a');
const std::string kResumeKey(64, 'b');

TEST(PageHandshakeTest, ProofsAreHmacSha256OverWhoProvesWhereAndBothNonces) {
    // RFC 4231, test case 2.
    EXPECT_EQ(PageHandshake::Authenticate("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(PageHandshake::ProofText("deck", 8123, "/ui", "N", "D"), "deck\n8123\n/ui\nN\nD");

    const PageHandshake handshake{PageToken(kToken), kResumeKey};
    const std::string pageNonce(64, 'c');
    for (const std::string kind : {"page", "resume"}) {
        SCOPED_TRACE(kind);
        const std::string& key = kind == "page" ? kToken : kResumeKey;
        const auto answer = handshake.AnswerChallenge(
            {{"event", "deckChallenge"}, {"key", kind}, {"pageNonce", pageNonce}}, 8123, "/ui");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->resumed, kind == "resume");
        const json reply = json::parse(answer->reply);
        const std::string deckNonce = reply["deckNonce"];
        ASSERT_TRUE(PageToken::IsWellFormed(deckNonce));
        EXPECT_NE(deckNonce, pageNonce);
        EXPECT_EQ(reply["proof"], PageHandshake::Authenticate(
                                      key, "deck\n8123\n/ui\n" + pageNonce + "\n" + deckNonce));
        EXPECT_EQ(
            answer->expectedProof,
            PageHandshake::Authenticate(key, "page\n8123\n/ui\n" + pageNonce + "\n" + deckNonce));
        EXPECT_TRUE(PageHandshake::IsProof(
            {{"event", "pageProof"}, {"proof", answer->expectedProof}}, answer->expectedProof));
        EXPECT_FALSE(PageHandshake::IsProof({{"event", "pageProof"}, {"proof", reply["proof"]}},
                                            answer->expectedProof));
    }
    // Every challenge gets nonces of its own.
    const json challenge = {{"event", "deckChallenge"}, {"key", "page"}, {"pageNonce", pageNonce}};
    EXPECT_NE(handshake.AnswerChallenge(challenge, 8123, "/ui")->expectedProof,
              handshake.AnswerChallenge(challenge, 8123, "/ui")->expectedProof);
}

TEST(PageHandshakeTest, ADeckPageIsGivenTheResumeKeyAndTheTokenOnlyWhenItCameBackWithThatKey) {
    const PageHandshake handshake{PageToken(kToken), kResumeKey};
    EXPECT_EQ(json::parse(handshake.Accepted(false, true)),
              (json{{"event", "pageAccepted"}, {"resumeKey", kResumeKey}}));
    EXPECT_EQ(json::parse(handshake.Accepted(true, true)),
              (json{{"event", "pageAccepted"}, {"resumeKey", kResumeKey}, {"token", kToken}}));
    // A settings page is given neither: it holds the token from the deck page.
    EXPECT_EQ(json::parse(handshake.Accepted(true, false)), (json{{"event", "pageAccepted"}}));
}

}  // namespace
