/*
 * Builds the IPv4 record that socket calls take directly, from a looked-up host or a bare port,
 * and turns it back into text. The other constructors here start from the default one, which
 * zeroes the record, so a failed lookup leaves address and port 0 and isValid reports it.
 */
#include "core/net/TSocketAddress.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// An out-of-range port becomes 0 instead of wrapping: 70000 cut to 16 bits would be 4464, a usable
// but wrong port.
uint16_t networkPort(int port)
{
    return port >= 0 && port <= 65535 ? htons(uint16_t(port)) : 0;
}

} // namespace

TSocketAddress::TSocketAddress()
{
    // data() hands the record to socket calls as it is, so a size or offset that differs from
    // sockaddr_in must stop the build.
    static_assert(sizeof(Record) == sizeof(sockaddr_in) && sizeof(Record) == size);
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(Record, port));
    static_assert(offsetof(sockaddr_in, sin_addr) == offsetof(Record, address));
    std::memset(&mRecord, 0, sizeof mRecord);
    mRecord.family = AF_INET;
}

// getaddrinfo rather than gethostbyname: the latter returns shared static storage and is not thread-safe.
TSocketAddress::TSocketAddress(const TString& host, int port) : TSocketAddress()
{
    // Port 0 ends here too, before a lookup that may block.
    if (host.length() == 0 || networkPort(port) == 0)
        return;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return;
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        if (info->ai_family == AF_INET && info->ai_addrlen >= sizeof(sockaddr_in)) {
            const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
            mRecord.address = address->sin_addr.s_addr;
            mRecord.port = networkPort(port);
            break;
        }
    }
    freeaddrinfo(found);
}

TSocketAddress::TSocketAddress(int port) : TSocketAddress()
{
    setPort(port);
}

void TSocketAddress::setPort(int port)
{
    mRecord.port = networkPort(port);
    mRecord.address = htonl(INADDR_BROADCAST);
}

int TSocketAddress::getPort() const
{
    return ntohs(mRecord.port);
}

bool TSocketAddress::isValid() const
{
    return mRecord.address != 0 && mRecord.port != 0;
}

void TSocketAddress::toString(TString& out, bool fullName) const
{
    sockaddr_in address;
    std::memcpy(&address, &mRecord, sizeof address);
    char name[1025];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                    fullName ? 0 : NI_NOFQDN) == 0) {
        out = name;
        return;
    }
    // In host order the first part is the top byte: 0x7F000001 gives 127.0.0.1.
    const uint32_t value = ntohl(mRecord.address);
    out = TString() + int(value >> 24) + "." + int((value >> 16) & 255) + "." + int((value >> 8) & 255) + "." +
          int(value & 255);
}
