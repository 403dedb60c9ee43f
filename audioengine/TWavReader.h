// audioengine/TWavReader.h
// Reads a RIFF WAVE file: "RIFF", a non-zero size, "WAVE", a "fmt " chunk (any extra bytes beyond its
// 16 known ones are skipped) followed directly by the "data" chunk. Any other chunk between the two is
// refused. The loader treats the samples as 16-bit PCM whatever the header's bits say.
// Limits: 1 or 2 channels and a rate above 0; anything else is refused, since the mixer cannot play it.
// Threads: one user at a time.
#pragma once
#include <cstdint>

class TInputStream;
class TOutputStream;

class TWavReader
{
public:
    TWavReader() = default;
    explicit TWavReader(TInputStream* stream) { open(stream); }

    // Reads and checks the header; false (nothing printed) when the stream is not a WAV file we can play.
    bool open(TInputStream* stream);
    // Copies the remaining data bytes, at most maxBytes of them, into out; what a short file lacks is
    // simply missing. Always true.
    bool readAll(TOutputStream& out, uint64_t maxBytes = UINT64_MAX);
    // Up to bytes data bytes; 0, and nothing more to read, after a failed read.
    int read(void* out, int bytes);

    TInputStream* source = nullptr;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    // Data bytes not yet read.
    int32_t bytesLeft = 0;
};
