#include "core/net/TTcpSocket.h"

#include "core/system/Assert.h"
#include "core/system/TTimer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Any value other than 1 reverses typed integers on a little-endian machine.
constexpr int networkByteOrder = 0;

bool setBlocking(int socket, bool blocking)
{
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool setOption(int socket, int level, int name, const void* value, socklen_t size)
{
    return setsockopt(socket, level, name, value, size) == 0;
}

bool setFlag(int socket, int level, int name)
{
    const int one = 1;
    return setOption(socket, level, name, &one, sizeof one);
}

// Waits until the connection attempt on a non-blocking socket has finished, for at most seconds, and
// tells whether it succeeded. Signals that interrupt the wait do not lengthen it.
bool waitForConnection(int socket, double seconds)
{
    const TTimer timer;
    for (;;) {
        const double left = seconds - double(timer.getElapsedTicks()) / double(TTimer::getFrequency());
        if (left <= 0)
            return false;
        pollfd entry = {socket, POLLOUT, 0};
        const int ready = poll(&entry, 1, int(std::ceil(left * 1000.0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
}

} // namespace

TTcpSocket::TTcpSocket() : TInputStream(networkByteOrder), TOutputStream(networkByteOrder)
{
    // Without memory for the buffer every write goes straight out, which is slower but correct.
    setBufferSize(bufferSize);
}

TTcpSocket::~TTcpSocket()
{
    close();
}

bool TTcpSocket::connect(const TSocketAddress& to, float timeoutSeconds)
{
    TASSERT(mSocket < 0);
    mAddress = to;
    mPeerClosed = false;
    mReceivedStart = mReceivedEnd = 0;
    // A day at most, so that the receive time-out below stays a sane number.
    if (!to.isValid() || !(timeoutSeconds > 0) || timeoutSeconds > 86400.0f)
        return false;
    mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0)
        return false;

    timeval limit;
    limit.tv_sec = time_t(timeoutSeconds);
    limit.tv_usec = suseconds_t((timeoutSeconds - float(limit.tv_sec)) * 1e6f);
    if (limit.tv_sec == 0 && limit.tv_usec == 0)
        limit.tv_usec = 1; // zero would mean "wait forever"
    bool ready = setFlag(mSocket, SOL_SOCKET, SO_REUSEADDR) && setFlag(mSocket, IPPROTO_TCP, TCP_NODELAY) &&
                 setOption(mSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) &&
                 setOption(mSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) && setBlocking(mSocket, false);
    // Non-blocking, so that the time-out bounds the attempt itself: a blocking connect to a host that
    // never answers waits for minutes.
    if (ready && ::connect(mSocket, static_cast<const sockaddr*>(mAddress.data()), TSocketAddress::size) != 0)
        ready = errno == EINPROGRESS && waitForConnection(mSocket, timeoutSeconds);
    if (!ready || !setBlocking(mSocket, true)) {
        ::close(mSocket);
        mSocket = -1;
        return false;
    }
    // Receives and sends wait in poll first (waitUntilReady), which keeps the same bound; the socket's own
    // time-outs above stay as a second guard.
    mWaitTimeout = std::max<int64_t>(1, int64_t(double(timeoutSeconds) * double(TTimer::getFrequency())));
    TInputStream::resetByteCount();
    TOutputStream::resetByteCount();
    return true;
}

void TTcpSocket::attach(int socket, const TSocketAddress& peer)
{
    TASSERT(mSocket < 0);
    mSocket = socket;
    mAddress = peer;
    mWaitTimeout = 0;
    mPeerClosed = false;
    mReceivedStart = mReceivedEnd = 0;
    TInputStream::resetByteCount();
    TOutputStream::resetByteCount();
}

bool TTcpSocket::eof()
{
    return mPeerClosed && mReceivedStart == mReceivedEnd;
}

int64_t TTcpSocket::receive(void* buffer, uint64_t size)
{
    if (mPeerClosed)
        return 0;
    if (!waitUntilReady(POLLIN))
        return -1;
    for (;;) {
        const ssize_t got = recv(mSocket, buffer, size_t(std::min<uint64_t>(size, SSIZE_MAX)), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            mPeerClosed = true;
        return got;
    }
}

bool TTcpSocket::read(void* buffer, uint64_t size)
{
    if (mSocket < 0)
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (mReceivedStart == mReceivedEnd) {
            // Large reads go straight to the caller; small ones refill the buffer.
            const bool direct = size >= bufferSize;
            const int64_t got = direct ? receive(out, size) : receive(mReceived, bufferSize);
            if (got <= 0)
                return false;
            if (direct) {
                out += got;
                size -= uint64_t(got);
                continue;
            }
            mReceivedStart = 0;
            mReceivedEnd = uint32_t(got);
        }
        const uint32_t n = uint32_t(std::min<uint64_t>(size, mReceivedEnd - mReceivedStart));
        std::memcpy(out, mReceived + mReceivedStart, n);
        mReceivedStart += n;
        out += n;
        size -= n;
    }
    return true;
}

bool TTcpSocket::write(const void* data, uint64_t size)
{
    if (mSocket < 0)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (!waitUntilReady(POLLOUT))
            return false;
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of killing the process.
        const ssize_t sent = send(mSocket, bytes, size_t(std::min<uint64_t>(size, SSIZE_MAX)), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= uint64_t(sent);
    }
    return true;
}

void TTcpSocket::setDeadline(float seconds)
{
    mDeadline = seconds > 0 ? TTimer::getTicks() + int64_t(double(seconds) * double(TTimer::getFrequency())) : 0;
    if (mDeadline == 0 && seconds > 0)
        mDeadline = 1;
}

bool TTcpSocket::waitUntilReady(short events) const
{
    if (mDeadline == 0 && mWaitTimeout == 0)
        return true;
    const int64_t waitEnd = mWaitTimeout > 0 ? TTimer::getTicks() + mWaitTimeout : 0;
    const int64_t end = mDeadline == 0 ? waitEnd : waitEnd == 0 ? mDeadline : std::min(waitEnd, mDeadline);
    for (;;) {
        const int64_t left = end - TTimer::getTicks();
        if (left <= 0)
            return false;
        pollfd entry = {mSocket, events, 0};
        const double milliseconds = std::ceil(double(left) * 1000.0 / double(TTimer::getFrequency()));
        const int ready = poll(&entry, 1, int(std::min(milliseconds, double(INT_MAX))));
        if (ready < 0 && errno == EINTR)
            continue;
        // Ready, or a hang-up or error that the receive or send that follows reports itself.
        return ready == 1;
    }
}

void TTcpSocket::close()
{
    flush(); // when the peer has gone the waiting bytes are lost, which closing accepts
    if (mSocket < 0)
        return;
    shutdown(mSocket, SHUT_RDWR);
    ::close(mSocket);
    mSocket = -1;
}
