// Finding the process behind a loopback connection: the socket tables of
// /proc as the kernel writes them, and real connections of this process.

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "ChildProcess.h"
#include "PeerProcess.h"

namespace {

using asio::ip::make_address;
using Endpoint = asio::ip::tcp::endpoint;

// Two connections between 127.0.0.1:40000 (the client) and :8080, one each
// way, a listening socket, and an IPv4 client on an IPv6 socket in tcp6.
constexpr const char* kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
    "0 1111 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:1F90 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        "
    "0 2222 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        "
    "0 3333 1 0000000000000000 20 4 30 10 -1\n";
constexpr const char* kTable6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:1F90 01 "
    "00000000:00000000 00:00000000 00000000     0        0 4444 1 0000000000000000 20 4 0 10 "
    "-1\n";

// The first endpoint is matched with the local column and the second with the remote one. Client
// then server finds row 2, inode 3333; swapped, they find row 1, inode 2222. The listener in row 0
// shares port 8080 but has no remote end, so it matches neither.
TEST(PeerProcessTest, FindsTheSocketByItsTwoEnds) {
    const Endpoint server(make_address("127.0.0.1"), 8080);
    const Endpoint client(make_address("127.0.0.1"), 40000);
    EXPECT_EQ(FindSocketInode(kTable, client, server), 3333u);
    EXPECT_EQ(FindSocketInode(kTable, server, client), 2222u);
    // Here only the address differs, and in the next check only the port; both have to match.
    EXPECT_EQ(FindSocketInode(kTable, Endpoint(make_address("127.0.0.2"), 40000), server),
              std::nullopt);
    EXPECT_EQ(FindSocketInode(kTable, Endpoint(make_address("127.0.0.1"), 40001), server),
              std::nullopt);
    // A plain IPv4 endpoint must find the mapped address in the IPv6 table.
    EXPECT_EQ(FindSocketInode(kTable6, Endpoint(make_address("127.0.0.1"), 40001), server), 4444u);
    EXPECT_EQ(FindSocketInode("", client, server), std::nullopt);
    EXPECT_EQ(FindSocketInode("title\nnot a line of the table\n", client, server), std::nullopt);
}

TEST(PeerProcessTest, TellsWhichProcessHoldsTheClientEnd) {
    asio::io_context io;
    // Port 0 lets the kernel pick a free port, which local_endpoint() then tells the client.
    asio::ip::tcp::acceptor acceptor(io, Endpoint(make_address("127.0.0.1"), 0));
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted = acceptor.accept();

    // A second live process that did not open the connection. It sleeps long enough to be running
    // during the checks.
    ChildProcess::Options options;
    options.program = "sleep";
    options.arguments = {"30"};
    ChildProcess other(options);

    EXPECT_TRUE(IsClientSocketOf(getpid(), accepted.remote_endpoint(), accepted.local_endpoint()));
    EXPECT_FALSE(
        IsClientSocketOf(other.Pid(), accepted.remote_endpoint(), accepted.local_endpoint()));
    EXPECT_FALSE(IsClientSocketOf(0, accepted.remote_endpoint(), accepted.local_endpoint()));
    // Once the client end is closed, nobody holds it.
    const Endpoint clientEnd = accepted.remote_endpoint();
    client.close();
    // This process still holds the accepted end, so the answer must depend on the client end
    // alone.
    EXPECT_FALSE(IsClientSocketOf(getpid(), clientEnd, accepted.local_endpoint()));
}

}  // namespace
