// tests/support/LoopbackServer.h
// A scripted HTTP server for client tests, on 127.0.0.1 at a port the system picks, served by a thread of
// the test process. Each connection it accepts is read up to the end of the request (the head and as many
// body bytes as its Content-Length says), then either answered with the fixed reply bytes and closed, or,
// when silent, sent the reply bytes (none, or the start of a reply) and held open without another word
// for up to 5 seconds; a trickling server sends its reply one byte every 50 ms.
// Every wait is bounded (a few seconds at most), so a broken client fails the test instead of hanging it.
// Built on plain POSIX sockets, independently of the socket classes under test.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer
{
public:
    enum class Behaviour { Reply, Silent, Trickle };

    // Serves up to connections connections.
    explicit LoopbackServer(std::string reply, Behaviour behaviour = Behaviour::Reply, int connections = 1);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // 0 when the server could not start.
    int port() const { return mPort; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    // The requests received so far, whole, in order.
    std::vector<std::string> requests();

private:
    void serve(int connections);
    void serveOne(int connection);

    std::string mReply;
    Behaviour mBehaviour;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    std::vector<std::string> mRequests;
    std::thread mThread;
};
