// core/net/TSocketAddress.h
// An IPv4 address and port of a TCP peer, kept in the operating system's 16-byte socket-address layout so
// that it is handed to connect and accept as it is. IPv4 only: host names are looked up for IPv4 only.
// Threads: any thread; an address is a plain value.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TSocketAddress
{
public:
    // Family IPv4, address and port 0: an address nothing can connect to.
    TSocketAddress();
    // The first IPv4 address of host (a name or a dotted quad) with port. When the lookup fails, or port is
    // outside 0..65535, address and port stay 0 (see isValid).
    TSocketAddress(const TString& host, int port);
    // The broadcast address 255.255.255.255 with port.
    explicit TSocketAddress(int port);
    TSocketAddress(const TSocketAddress& other) = default;
    TSocketAddress& operator=(const TSocketAddress& other) = default;

    // Stores port (0..65535, else 0) and sets the address to 255.255.255.255.
    void setPort(int port);
    // The port in host byte order: 8080 for 8080.
    int getPort() const;
    // True when both address and port are non-zero: something a connection can be made to.
    bool isValid() const;
    // The 16-byte record in the socket-address layout, for the socket calls.
    const void* data() const { return &mRecord; }
    void* data() { return &mRecord; }
    static constexpr int size = 16;

    // The host's name from a reverse lookup, the short name unless fullName; when the lookup fails, the
    // dotted quad ("127.0.0.1").
    void toString(TString& out, bool fullName) const;

private:
    // The IPv4 socket-address layout: family, port and address in network byte order, eight zero bytes.
    struct Record
    {
        uint16_t family;
        uint16_t port;
        uint32_t address;
        uint8_t zero[8];
    };
    Record mRecord;
};
