#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "PageToken.h"

/// How a browser page and the deck show each other that they hold the
/// page's token without either sending it. A page's socket may reach
/// whatever listens on the deck's port: after the deck stopped, that can be
/// another user's server, and the tab goes on connecting to it. So the page
/// speaks first with a challenge, the deck answers it with a proof, and the
/// page answers with its own proof only once the deck's holds:
///
///   page: {"event": "deckChallenge", "key": "page" | "resume", "pageNonce": N}
///   deck: {"event": "deckProof", "deckNonce": D, "proof": HMAC(key, "deck" ...)}
///   page: {"event": "pageProof", "proof": HMAC(key, "page" ...)}
///   deck: {"event": "pageAccepted", ...}, then what the socket is for.
///
/// Each proof is HMAC-SHA256 keyed by the key's text, over who proves, the
/// deck's port and path as the page means them, and both nonces, one per
/// line (ProofText). The port and path keep a server on another port from
/// passing the deck's proof on to a page as its own; the nonces make every
/// proof good for one connection only; the first line keeps either side's
/// proof from serving as the other's.
///
/// The key is the printed token, or the resume key: a secret of this deck
/// process alone, which a deck page keeps for its tab so that a reload
/// comes back in. Whoever reads it where the tab keeps it can only use it
/// while this process runs, and while it runs it holds the port, so no one
/// else can serve a page on the deck's origin to read it. A deck page that
/// came back with it is given the token again, to come back after a restart.
class PageHandshake {
public:
    /// What the deck says to a challenge, and what it then waits for.
    struct Answer {
        std::string reply;
        std::string expectedProof;
        /// The page holds the resume key rather than the token.
        bool resumed = false;
    };

    /// With a fresh resume key. Throws std::runtime_error when no random
    /// bytes can be had.
    explicit PageHandshake(PageToken token);
    PageHandshake(PageToken token, std::string resumeKey);

    /// The deck's proof for a well-formed challenge to the deck at `port`
    /// on `path`; nothing for anything else.
    std::optional<Answer> AnswerChallenge(const nlohmann::json& message, std::uint16_t port,
                                          const std::string& path) const;

    /// True when `message` is the page's proof and equals `expected`, compared in constant time.
    static bool IsProof(const nlohmann::json& message, const std::string& expected);

    /// What a page that proved itself is told: on a deck page's socket the
    /// resume key and, when it came back with that key, the token.
    std::string Accepted(bool resumed, bool deckPage) const;

    /// The text each proof is made over.
    static std::string ProofText(std::string_view role, std::uint16_t port, std::string_view path,
                                 std::string_view pageNonce, std::string_view deckNonce);
    /// HMAC-SHA256 of `message` keyed by `key`, as 64 lower-case hex digits.
    static std::string Authenticate(std::string_view key, std::string_view message);

private:
    PageToken token;
    std::string resumeKey;
};
