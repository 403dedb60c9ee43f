/*
 * Opens a loopback listening socket and turns each accepted connection into a connected
 * TTcpSocket. The descriptor is the only state that tells open from closed, and failures of the
 * system calls go through close, so descriptor and port are reset together.
 */
#include "core/net/TTcpListener.h"

#include "core/net/TSocketAddress.h"
#include "core/net/TTcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

TTcpListener::~TTcpListener()
{
    close();
}

bool TTcpListener::listen(int port, int backlog)
{
    close();
    if (port < 0 || port > 65535)
        return false;
    mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0)
        return false;
    const int one = 1;
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    // The order matters: getsockname must follow bind, because it overwrites local with the bound
    // address, which is where the chosen port comes from when port is 0.
    if (setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        setsockopt(mSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(mSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || ::listen(mSocket, backlog) != 0) {
        close();
        return false;
    }
    mPort = ntohs(local.sin_port);
    return true;
}

bool TTcpListener::accept(TTcpSocket& client)
{
    if (mSocket < 0)
        return false;
    // attach asserts that the client holds no descriptor, so an old connection has to go first.
    client.close();
    TSocketAddress peer;
    int connection;
    do {
        // Set again on each try, since accept4 writes the peer's address length into it.
        socklen_t size = TSocketAddress::size;
        connection = ::accept4(mSocket, static_cast<sockaddr*>(peer.data()), &size, SOCK_CLOEXEC);
    } while (connection < 0 && errno == EINTR);
    if (connection < 0) {
        close();
        return false;
    }
    // From here the client owns the descriptor and closes it.
    client.attach(connection, peer);
    return true;
}

void TTcpListener::close()
{
    if (mSocket >= 0)
        ::close(mSocket);
    mSocket = -1;
    mPort = 0;
}
