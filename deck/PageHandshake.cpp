/*
 * Answers a page's challenge with the deck's proof, checks the page's proof in return and builds
 * the acceptance message. AnswerChallenge picks the key, draws a fresh nonce and computes both
 * proofs at once. The object stores nothing per connection, so the caller has to keep
 * expectedProof and resumed, pass the first to IsProof and, once that holds, the second to
 * Accepted.
 */
#include "PageHandshake.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

#include "JsonMembers.h"

namespace {

constexpr char kPageKey[] = "page";
constexpr char kResumeKey[] = "resume";

// Two digits per byte, high half first: 0x3C splits into 3 and 12 and gives "3c".
std::string HexOf(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t index = 0; index < count; ++index) {
        text.push_back(kDigits[bytes[index] >> 4]);
        text.push_back(kDigits[bytes[index] & 0xF]);
    }
    return text;
}

}  // namespace

// The resume key is generated the way a token is, so it has a token's form, and it is new for each
// object built this way.
PageHandshake::PageHandshake(PageToken pageToken)
    : PageHandshake(std::move(pageToken), PageToken::Generate().Text()) {}

PageHandshake::PageHandshake(PageToken pageToken, std::string key)
    : token(std::move(pageToken)), resumeKey(std::move(key)) {}

std::string PageHandshake::ProofText(std::string_view role, std::uint16_t port,
                                     std::string_view path, std::string_view pageNonce,
                                     std::string_view deckNonce) {
    // Newlines separate the parts and none follows the last: role page, port 8080, path /deck and
    // nonces N and D give "page\n8080\n/deck\nN\nD". The page has to build the same bytes, or the
    // proofs differ.
    std::string text(role);
    text += '\n';
    text += std::to_string(port);
    for (std::string_view part : {path, pageNonce, deckNonce}) {
        text += '\n';
        text += part;
    }
    return text;
}

std::string PageHandshake::Authenticate(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    // HMAC has set length to SHA-256's 32 bytes; the rest of the larger buffer stays out of the
    // text.
    return HexOf(digest, length);
}

std::optional<PageHandshake::Answer> PageHandshake::AnswerChallenge(const nlohmann::json& message,
                                                                    std::uint16_t port,
                                                                    const std::string& path) const {
    if (ReadStringMember(message, "event", "") != "deckChallenge") return std::nullopt;
    const std::string kind = ReadStringMember(message, "key", "");
    const std::string pageNonce = ReadStringMember(message, "pageNonce", "");
    // A nonce of the token's size and form: as hard to guess, and nothing
    // in it can run into the next line of the proof's text.
    if ((kind != kPageKey && kind != kResumeKey) || !PageToken::IsWellFormed(pageNonce)) {
        return std::nullopt;
    }
    Answer answer;
    answer.resumed = kind == kResumeKey;
    const std::string& key = answer.resumed ? resumeKey : token.Text();
    const std::string deckNonce = PageToken::Generate().Text();
    // Both proofs share key and nonces; only the role in the first line makes this one differ from
    // the one in the reply.
    answer.expectedProof = Authenticate(key, ProofText("page", port, path, pageNonce, deckNonce));
    answer.reply =
        nlohmann::json{
            {"event", "deckProof"},
            {"deckNonce", deckNonce},
            {"proof", Authenticate(key, ProofText("deck", port, path, pageNonce, deckNonce))}}
            .dump();
    return answer;
}

bool PageHandshake::IsProof(const nlohmann::json& message, const std::string& expected) {
    if (ReadStringMember(message, "event", "") != "pageProof") return false;
    // A missing proof reads as empty text. The sizes have to match before CRYPTO_memcmp runs,
    // because it reads expected.size() bytes from both sides.
    const std::string proof = ReadStringMember(message, "proof", "");
    // The length of a proof is no secret; its bytes are all compared,
    // however early they differ.
    return !expected.empty() && proof.size() == expected.size() &&
           CRYPTO_memcmp(proof.data(), expected.data(), expected.size()) == 0;
}

std::string PageHandshake::Accepted(bool resumed, bool deckPage) const {
    nlohmann::json accepted{{"event", "pageAccepted"}};
    if (deckPage) {
        accepted["resumeKey"] = resumeKey;
        if (resumed) accepted["token"] = token.Text();
    }
    return accepted.dump();
}
