#pragma once

#include <sys/types.h>

#include <asio/ip/tcp.hpp>
#include <optional>
#include <string>

// Which process holds the other end of a loopback connection. Linux lists
// every TCP socket of the deck's network namespace in /proc/net/tcp (tcp6 for
// IPv6 sockets) with its two ends and its inode, and every descriptor of a
// process in /proc/<pid>/fd, where a socket reads "socket:[inode]". So the
// deck can tell whether a connection comes from the plugin program it started,
// whatever the connection claims.

/// The inode of the socket listed in `table` (the text of /proc/net/tcp or
/// /proc/net/tcp6) whose own end is `local` and whose peer is `remote`;
/// nullopt when no such socket is listed. IPv4 ends also match their
/// IPv4-mapped IPv6 form.
std::optional<unsigned long> FindSocketInode(const std::string& table,
                                             const asio::ip::tcp::endpoint& local,
                                             const asio::ip::tcp::endpoint& remote);

/// True when process `processId` holds the client socket of the loopback
/// connection whose client end is `client` and whose server end is `server`.
/// False when it does not, or when /proc cannot tell.
bool IsClientSocketOf(pid_t processId, const asio::ip::tcp::endpoint& client,
                      const asio::ip::tcp::endpoint& server);
