// core/net/TTcpSocket.h
// A TCP connection that is at once an input and an output byte stream, so the stream readers and writers
// work over the network. Typed integers travel big-endian (network order). Writes gather in a 4096-byte
// buffer until flush or close; reads come through a 4096-byte receive buffer.
// Every wait is bounded: the time-out given to connect limits the connection attempt itself and then each
// single receive and send, so a peer that stops answering makes the call fail instead of hanging.
// Sends never raise SIGPIPE: a peer that has gone makes write return false.
// Threads: one user at a time.
#pragma once
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/net/TSocketAddress.h"

#include <cstdint>

class TTcpSocket : public TInputStream, public TOutputStream
{
public:
    TTcpSocket();
    // Closes as close does.
    ~TTcpSocket() override;

    // Connects to a valid address (TSocketAddress::isValid) within timeoutSeconds, which must be positive.
    // The socket must not be connected (close it first). False, with the socket closed, when the address is
    // not valid, the time-out is not positive, or no connection is made in time.
    bool connect(const TSocketAddress& to, float timeoutSeconds);
    bool isConnected() const { return mSocket >= 0; }
    // The peer.
    const TSocketAddress& address() const { return mAddress; }

    // True once the peer has closed its side and every byte it sent has been read.
    bool eof() override;
    // Receives until size bytes have arrived. False when not connected, when the peer closes first (eof
    // then turns true) and when a receive fails or times out; the bytes that came are then lost.
    bool read(void* buffer, uint64_t size) override;
    // Sends until every byte is gone; false when not connected, or when a send fails or times out.
    bool write(const void* data, uint64_t size) override;

    // Flushes the write buffer, shuts the connection down both ways and closes it. Safe to repeat.
    void close();
    // Bounds all later receives and sends together to seconds from now: a peer that trickles its bytes
    // keeps each single wait under the time-out, but not the whole exchange. Each wait then ends at the
    // sooner of the single-wait time-out and the deadline; once the deadline has passed, read and write
    // fail. Zero or less removes the deadline. connect keeps it.
    void setDeadline(float seconds);

private:
    friend class TTcpListener;
    // Takes over a connected descriptor from accept.
    void attach(int socket, const TSocketAddress& peer);
    // Receives what is there (at most size bytes, waiting for at least one); 0 when the peer has closed,
    // -1 on failure or time-out.
    int64_t receive(void* buffer, uint64_t size);
    // Waits until the socket is ready for events, for at most the single-wait time-out and never past the
    // deadline; false when neither allows any wait or the time ran out. True at once with neither set.
    bool waitUntilReady(short events) const;

    static constexpr int bufferSize = 4096;

    int mSocket = -1;
    TSocketAddress mAddress;
    bool mPeerClosed = false;
    int64_t mDeadline = 0;     // TTimer ticks; 0 for none
    int64_t mWaitTimeout = 0;  // TTimer ticks each single wait may take; 0 for none (accepted sockets)
    uint32_t mReceivedStart = 0;
    uint32_t mReceivedEnd = 0;
    uint8_t mReceived[bufferSize];
};
