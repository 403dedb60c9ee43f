// audioengine/TWavReader.h
// Reads a RIFF WAVE file: "RIFF", a non-zero size, "WAVE", a "fmt " chunk (any extra bytes beyond its
// 16 known ones are skipped) followed directly by the "data" chunk. Any other chunk between the two is
// refused. Samples are PCM of 16 bits (signed) or 8 bits (unsigned, as WAV stores them); readAll delivers
// both as signed 16-bit.
// Limits: a format chunk of at most maxFormatBytes (the largest format, the extensible one, takes 40), so
// that the header is judged from the file's first bytes; 1 or 2 channels, a rate above 0 that fits an
// int32, 8 or 16 bits a sample, and the PCM format (or the extensible one that wraps it); anything else
// is refused, since the mixer cannot play it.
// Threads: one user at a time.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;
class TOutputStream;

class TWavReader
{
public:
    static constexpr uint32_t maxFormatBytes = 64 * 1024;

    TWavReader() = default;
    explicit TWavReader(TInputStream* stream) { open(stream); }

    // Reads and checks the header; false when the stream is not a WAV file we can play, with the reason
    // in refusal (nothing printed: the caller names the file in its line).
    bool open(TInputStream* stream);
    // Copies the remaining samples as signed 16-bit PCM, at most maxBytes of it, into out; what a short
    // file lacks is simply missing. Always true.
    bool readAll(TOutputStream& out, uint64_t maxBytes = UINT64_MAX);
    // Up to bytes data bytes as the file stores them; 0, and nothing more to read, after a failed read.
    int read(void* out, int bytes);

    TInputStream* source = nullptr;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    // Data bytes not yet read.
    int32_t bytesLeft = 0;
    // Why the last open failed, for a line such as "Sound x.wav was not loaded: " + refusal.
    TString refusal;
};
