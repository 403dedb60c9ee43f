// core/net/TTcpListener.h
// A listening TCP socket that hands each incoming connection to a TTcpSocket. It listens on the loopback
// address 127.0.0.1 only and knows nothing of who connects, so only programs on this machine reach it.
// Threads: one user at a time; accept blocks its caller until a peer connects.
#pragma once

class TTcpSocket;

class TTcpListener
{
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Listens on 127.0.0.1 at port (0: the system picks a free port, read back into port()), with room
    // for backlog connections that wait to be accepted. A listener that was open is closed first. False,
    // with the listener closed, when the socket cannot be made, bound or put to listening.
    bool listen(int port, int backlog);
    // Waits for a connection and gives it to client, which is closed first when connected. The accepted
    // connection has no time-out: its reads wait for the peer. False when the listener is closed or
    // accepting fails; the listener is then closed.
    bool accept(TTcpSocket& client);
    void close();

    bool isListening() const { return mSocket >= 0; }
    int port() const { return mPort; }

private:
    int mSocket = -1;
    int mPort = 0;
};
