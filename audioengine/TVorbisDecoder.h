// audioengine/TVorbisDecoder.h
// Decodes Ogg Vorbis from a stream with libogg and libvorbis: page sync, the logical stream, the three
// header packets, then synthesis to interleaved 16-bit PCM (a float x becomes
// clamp(floor(x * 32767 + 0.5), -32767, 32767)). Compressed data is read in pieces of 4,096 bytes.
// Limits: mono and stereo streams only (a frame is 2 or 4 bytes); others are refused at open. A damaged
// data page ends decoding with a message; what was decoded before stays.
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TInputStream;
class TOutputStream;
class TString;

class TVorbisDecoder
{
public:
    TVorbisDecoder();
    TVorbisDecoder(TInputStream* stream, int size);
    ~TVorbisDecoder();
    TVorbisDecoder(const TVorbisDecoder&) = delete;
    TVorbisDecoder& operator=(const TVorbisDecoder&) = delete;

    // Reads the headers from size bytes of stream (not owned) and sets up synthesis. False when the data
    // is not Ogg Vorbis (silently) or a header is damaged (one message); the decoder is then closed.
    bool open(TInputStream* stream, int size);
    void close();
    bool isOpen() const { return mOpen; }
    // From the stream's header; 0 while closed.
    int getChannels() const;
    int getRate() const;

    // Up to bytes bytes of whole frames; fewer only at the end of the data or at damage. 0 while closed.
    int read(int16_t* out, int bytes);
    // As read, and tries again while the last pass delivered and the request is not filled.
    int readStream(int16_t* out, int bytes);
    // Decodes to the end, or until maxBytes were written, into out in blocks of 8,192 bytes. True even
    // when decoding stopped at damage.
    bool decodeAll(TOutputStream& out, uint64_t maxBytes = UINT64_MAX);
    // Feeds the next packet to the synthesis; false at the end of the data or at damage.
    bool decodePacket();

private:
    struct State;
    // Takes a piece of compressed data into the sync layer; the bytes delivered.
    int readPiece();
    // Clears every library object (safe on partly set up or zeroed ones) and zero-fills the record.
    void clearState();

    State* mState;
    TInputStream* mSource = nullptr;
    int32_t mBytesLeft = 0;
    bool mOpen = false;
};

// The frames per channel of the Ogg file at path as its last page's granule position states them, read
// from the file's end without decoding anything; -1 when the file does not open or no page near its end
// (within the largest page a file can have) carries a position.
int64_t oggFileFrames(const TString& path);
