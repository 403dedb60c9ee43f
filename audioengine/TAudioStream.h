// audioengine/TAudioStream.h
// A source of 16-bit PCM for a streamed buffer (music, ambience): interleaved samples, at the rate and
// channel count the buffer was created with.
// Threads: called under the mixer's lock, by the streaming thread or the output thread.
#pragma once
#include <cstdint>

class TAudioStream
{
public:
    virtual ~TAudioStream() = default;
    // Writes up to bytes bytes to out and returns how many; fewer than asked means the source ended.
    virtual int read(int16_t* out, int bytes) = 0;
    // Told how many bytes the mixer consumed from what was read; nothing in the base.
    virtual void skip(int bytes) { (void)bytes; }
};
