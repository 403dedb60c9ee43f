/*
 * Runs a small scripted server on a background thread. The constructor opens the listening socket
 * and starts the thread, which takes connections one after another. For each it collects the
 * request, stores it under the mutex and then plays out the chosen behaviour. Waits are cut into
 * short polls so that the thread notices the stop flag the destructor sets before joining. The
 * stored requests are the data both threads touch while serving, so they are read as a locked
 * copy.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The longest any single step of the server waits.
constexpr auto stepLimit = std::chrono::seconds(5);
// 4 MiB. Reading stops once a request has reached this size, and what has come by then is recorded
// and answered like a complete one.
constexpr size_t requestLimit = size_t(1) << 22;

// Waits up to 20 ms for events on socket; true when they came.
bool waitFor(int socket, short events)
{
    // A hang-up or socket error also makes poll return 1, so callers learn of a closed peer from
    // the recv that follows.
    pollfd entry = {socket, events, 0};
    return poll(&entry, 1, 20) == 1;
}

// The request is complete when its head has ended and the body its Content-Length announces has come.
bool requestComplete(const std::string& request)
{
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    // Stays 0 without the field, so such a request is complete at the blank line. A match past
    // headEnd belongs to the body and is ignored.
    size_t length = 0;
    const size_t field = request.find("Content-Length: ");
    if (field != std::string::npos && field < headEnd)
        length = std::strtoul(request.c_str() + field + 16, nullptr, 10);
    // With "POST / HTTP/1.1" and "Content-Length: 5" as the head, headEnd is 34, so the request is
    // complete from 34 + 4 + 5 = 43 bytes.
    return request.size() >= headEnd + 4 + length;
}

} // namespace

LoopbackServer::LoopbackServer(std::string reply, Behaviour behaviour, int connections)
    : mReply(std::move(reply)), mBehaviour(behaviour)
{
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    // Port 0 lets the system choose, and getsockname then reports the choice. On failure the port
    // stays 0 and no thread starts.
    if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(mListener, reinterpret_cast<sockaddr*>(&local), &size) != 0 || listen(mListener, 8) != 0)
        return;
    mPort = ntohs(local.sin_port);
    // Started last: the socket is already listening, so a client may connect as soon as the
    // constructor returns.
    mThread = std::thread([this, connections] { serve(connections); });
}

LoopbackServer::~LoopbackServer()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    // Closed only after the join, because the thread polls and accepts on this socket.
    if (mListener >= 0)
        close(mListener);
}

std::string LoopbackServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<std::string> LoopbackServer::requests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void LoopbackServer::serve(int connections)
{
    for (int served = 0; served < connections && !mStop; served++) {
        const Clock::time_point deadline = Clock::now() + stepLimit;
        while (!mStop && Clock::now() < deadline && !waitFor(mListener, POLLIN)) {
        }
        // A client that does not come in time ends the whole serving, not just this turn.
        if (mStop || Clock::now() >= deadline)
            return;
        const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        serveOne(connection);
        close(connection);
    }
}

void LoopbackServer::serveOne(int connection)
{
    std::string request;
    Clock::time_point deadline = Clock::now() + stepLimit;
    while (!mStop && Clock::now() < deadline && !requestComplete(request) && request.size() < requestLimit) {
        if (!waitFor(connection, POLLIN))
            continue;
        char piece[4096];
        const ssize_t got = recv(connection, piece, sizeof piece, 0);
        if (got <= 0)
            break;
        request.append(piece, size_t(got));
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Recorded before any reply byte goes out, so a client that has its reply finds its
        // request in requests(). A request cut short is recorded too.
        mRequests.push_back(request);
    }
    if (mBehaviour == Behaviour::Silent) {
        // Holds the connection after the reply until the client gives up or the server goes.
        if (!mReply.empty() && send(connection, mReply.data(), mReply.size(), MSG_NOSIGNAL) != ssize_t(mReply.size()))
            return;
        deadline = Clock::now() + stepLimit;
        while (!mStop && Clock::now() < deadline) {
            char piece[4096];
            if (waitFor(connection, POLLIN) && recv(connection, piece, sizeof piece, 0) <= 0)
                return;
        }
        return;
    }
    size_t sent = 0;
    deadline = Clock::now() + stepLimit;
    // The limit covers the whole reply: at 50 ms a byte, a trickled one gets through about 100
    // bytes in 5 seconds.
    while (sent < mReply.size() && Clock::now() < deadline && !mStop) {
        const bool trickle = mBehaviour == Behaviour::Trickle;
        if (trickle)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; the default SIGPIPE
        // would end the test process.
        const ssize_t n = send(connection, mReply.data() + sent, trickle ? 1 : mReply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    // Closing with unread bytes would reset the connection and could destroy the reply before the client
    // reads it: end the sending side, then wait for the client to close.
    shutdown(connection, SHUT_WR);
    deadline = Clock::now() + stepLimit;
    while (!mStop && Clock::now() < deadline) {
        if (!waitFor(connection, POLLIN))
            continue;
        char piece[4096];
        if (recv(connection, piece, sizeof piece, 0) <= 0)
            break;
    }
}
