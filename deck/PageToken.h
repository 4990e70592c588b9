#pragma once

#include <string>
#include <string_view>

/// The secret that lets a browser use the deck. Any local user can reach a
/// port on 127.0.0.1, so the page's sockets, and every request that acts or
/// shows state, answer only those who hold this token.
///
/// The deck prints it in its address's fragment ("#token=..."), which a
/// browser never sends. The page keeps it in memory and never sends it on
/// its sockets: it proves that it holds it, and has the deck prove it first
/// (PageHandshake). A request for a file that holds state carries it in its
/// query. No cookie carries it: browsers send a host's cookies to all of its
/// ports, so a cookie would reach whatever else listens on 127.0.0.1. Files
/// that hold no state (the page's HTML, scripts, styles and pictures) load
/// without it.
///
/// The token is kept for a profile in a file of mode 0600 beside it, so a
/// deck started again accepts the tabs that had it.
///
/// The plugin program carries no token: it proves who it is by being the
/// process the deck started (see PeerProcess.h).
class PageToken {
public:
    /// A fresh token of 32 bytes from the kernel's random source, as 64 hex
    /// digits. Throws std::runtime_error when no random bytes can be had.
    static PageToken Generate();

    /// What LoadOrCreate found and did.
    struct Kept;
    /// The token kept in `file`, or a fresh one written there (whole, mode
    /// 0600) when there is none. A file that other users can read or write,
    /// that belongs to someone else or is not a plain file is never trusted:
    /// it is replaced. Throws std::runtime_error only when no token can be
    /// made; a file that cannot be written is reported in the notice.
    static Kept LoadOrCreate(const std::string& file);

    explicit PageToken(std::string text);

    /// What goes into the printed address; nowhere else.
    const std::string& Text() const { return text; }

    /// True when the "token" query parameter of `resource` is the token.
    /// Compared in constant time.
    bool IsCarriedBy(const std::string& resource) const;

    /// True for 64 lower-case hexadecimal digits.
    static bool IsWellFormed(std::string_view candidate);

private:
    bool Matches(std::string_view candidate) const;

    std::string text;
};

struct PageToken::Kept {
    PageToken token;
    /// For the deck's log: why the token is new although a file was there,
    /// or why it could not be kept. Empty when all went as usual.
    std::string notice;
};
