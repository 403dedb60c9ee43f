// audioengine/TVorbisDecoder.h
// Decodes Ogg Vorbis from a stream with libogg and libvorbis: page sync, the logical stream, the three
// header packets, then synthesis to interleaved 16-bit PCM (a float x becomes
// clamp(floor(x * 32767 + 0.5), -32767, 32767)). Compressed data is read in pieces of 4,096 bytes.
// Opening comes in two steps, so that a file can be judged from its first bytes before anything costly is
// set up: openHeaders reads the identification header and takes in the comment and setup packets, each
// within its bound, and startSynthesis unpacks the setup header and sets up the synthesis.
// Limits: mono and stereo streams only (a frame is 2 or 4 bytes); others are refused at open. A comment
// header above maxCommentBytes, a setup header above maxSetupBytes or whose codebooks declare more than
// maxCodebookEntries entries, or headers that have not ended within the first maxHeaderBytes of the data
// refuse the stream before more is read or unpacked (a file may carry pictures in its comments: real sound
// files hold a few hundred bytes there and a few kilobytes of setup). A damaged
// data page ends decoding with a message; what was decoded before stays.
// Threads: one user at a time.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

class LevelFile;
class TInputStream;
class TOutputStream;

class TVorbisDecoder
{
public:
    TVorbisDecoder();
    TVorbisDecoder(TInputStream* stream, int size);
    ~TVorbisDecoder();
    TVorbisDecoder(const TVorbisDecoder&) = delete;
    TVorbisDecoder& operator=(const TVorbisDecoder&) = delete;

    static constexpr int32_t maxCommentBytes = 64 * 1024;
    static constexpr int32_t maxSetupBytes = 1024 * 1024;
    // Unpacking a setup header allocates and sorts for each entry its codebooks declare, and a few bits
    // can declare millions: real files declare some thousands (an encoder's largest setups, about 12,000).
    static constexpr int32_t maxCodebookEntries = 262144;
    // The two, and the identification page and the pages' own headers, with room to spare.
    static constexpr int32_t maxHeaderBytes = maxCommentBytes + maxSetupBytes + 64 * 1024;

    // openHeaders, then startSynthesis.
    bool open(TInputStream* stream, int size);
    // Reads the headers from size bytes of stream (not owned) and keeps the setup packet, unpacked, for
    // startSynthesis: no more than maxHeaderBytes and a piece are read. False when the data is not Ogg
    // Vorbis (silently), a header is damaged (one message), or a header passes its bound (refusal says
    // why, and nothing is printed: the caller names the file in its line); the decoder is then closed.
    bool openHeaders(TInputStream* stream, int size);
    // Unpacks the setup header and sets up the synthesis after openHeaders. False (one message) when the
    // setup header is damaged or nothing was opened; the decoder is then closed.
    bool startSynthesis();
    void close();
    bool isOpen() const { return mOpen; }
    // From the stream's identification header, once openHeaders succeeded; 0 while closed.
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

    // Why the last openHeaders refused the stream by a bound; empty otherwise. For a line such as
    // "Sound x.ogg was not loaded: " + refusal.
    TString refusal;

private:
    struct State;
    // Takes a piece of compressed data into the sync layer; the bytes delivered.
    int readPiece();
    // Clears every library object (safe on partly set up or zeroed ones) and zero-fills the record.
    void clearState();

    // Refuses the stream with reason (see refusal): closed, false.
    bool refuse(const TString& reason);

    State* mState;
    TInputStream* mSource = nullptr;
    int32_t mBytesLeft = 0;
    int32_t mHeaderStart = 0;   // bytesLeft when openHeaders began
    TArray<uint8_t> mSetup;     // the setup packet, from openHeaders to startSynthesis
    bool mHeadersRead = false;  // openHeaders succeeded
    bool mOpen = false;
};

// The frames per channel of the plain Ogg file open in file (at its start) as its last page's granule
// position states them, read from the file's end without decoding anything, then file is back at its
// start; -1 when it is a scrambled twin or no page near its end (within the largest page a file can have)
// carries a position.
int64_t oggFileFrames(LevelFile& file);
