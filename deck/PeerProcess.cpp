#include "PeerProcess.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <sstream>

#include "WholeFile.h"

namespace {

using Bytes = std::array<unsigned char, 16>;

/// The kernel prints each 32-bit word of an address as the number its bytes
/// (in network order) make on this machine; copying the number back into
/// memory gives the bytes again, whatever this machine's byte order.
std::optional<Bytes> AddressBytes(const std::string& hex) {
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    Bytes bytes{};
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        std::uint32_t value = 0;
        for (std::size_t digit = 0; digit < 8; ++digit) {
            const char character = hex[word * 8 + digit];
            int nibble = character >= '0' && character <= '9'   ? character - '0'
                         : character >= 'A' && character <= 'F' ? character - 'A' + 10
                         : character >= 'a' && character <= 'f' ? character - 'a' + 10
                                                                : -1;
            if (nibble < 0) return std::nullopt;
            value = value << 4 | static_cast<std::uint32_t>(nibble);
        }
        std::memcpy(bytes.data() + word * 4, &value, sizeof value);
    }
    return bytes;
}

/// True when "ADDRESS:PORT" as /proc prints it names `endpoint`.
bool IsEndpoint(const std::string& text, const asio::ip::tcp::endpoint& endpoint) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string port = text.substr(colon + 1);
    // The port is plain hexadecimal with no byte swapping: 1F90 is 8080.
    if (port.empty() || port.size() > 4 ||
        std::strtoul(port.c_str(), nullptr, 16) != endpoint.port()) {
        return false;
    }
    const std::optional<Bytes> bytes = AddressBytes(text.substr(0, colon));
    if (!bytes) return false;
    asio::ip::address address = endpoint.address();
    if (colon == 8) {
        if (!address.is_v4()) return false;
        const auto v4 = address.to_v4().to_bytes();
        return std::equal(v4.begin(), v4.end(), bytes->begin());
    }
    const asio::ip::address_v6 v6 =
        address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4())
                        : address.to_v6();
    const auto expected = v6.to_bytes();
    return std::equal(expected.begin(), expected.end(), bytes->begin());
}

/// The kernel's socket tables list every socket on the machine, one line of
/// about 150 bytes each: this holds some 400,000 of them, which other users
/// may open at will, and keeps the read's cost bounded whatever they do.
constexpr std::size_t kMaximumSocketTableBytes = 64 * 1024 * 1024;

std::string ReadProcFile(const std::string& path) {
    files::OpenOptions options;
    options.nonBlocking = true;
    options.regularOnly = true;
    return files::ReadWholeFile(path, options, kMaximumSocketTableBytes).bytes;
}

}  // namespace

std::optional<unsigned long> FindSocketInode(const std::string& table,
                                             const asio::ip::tcp::endpoint& local,
                                             const asio::ip::tcp::endpoint& remote) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the column titles
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >>
              retransmits >> uid >> timeout >> inode)) {
            continue;
        }
        // Inode 0 marks a row whose socket no process holds any more, such as one in TIME_WAIT, so
        // it could not be matched to a descriptor.
        if (inode != 0 && IsEndpoint(localText, local) && IsEndpoint(remoteText, remote)) {
            return inode;
        }
    }
    return std::nullopt;
}

bool IsClientSocketOf(pid_t processId, const asio::ip::tcp::endpoint& client,
                      const asio::ip::tcp::endpoint& server) {
    if (processId <= 0) return false;
    std::optional<unsigned long> inode;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // Both ends of a loopback connection have a row, with the addresses swapped. Passing the
        // client's end as the local one selects the client's socket, not the deck's own accepted
        // one.
        inode = FindSocketInode(ReadProcFile(table), client, server);
        if (inode) break;
    }
    if (!inode) return false;
    const std::string folder = "/proc/" + std::to_string(processId) + "/fd";
    const std::string wanted = "socket:[" + std::to_string(*inode) + "]";
    DIR* descriptors = opendir(folder.c_str());
    if (descriptors == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(descriptors)) {
        char target[64];
        const std::string path = folder + "/" + entry->d_name;
        // readlink adds no terminating null, so the length it returns bounds the string. A wanted
        // name has at most 29 characters, so a longer target cut off at 64 cannot equal it;
        // entries that are not links, such as "..", return -1 and are passed over.
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == wanted) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}
