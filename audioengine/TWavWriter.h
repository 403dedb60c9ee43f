// audioengine/TWavWriter.h
// Writes a RIFF WAVE file with the 44-byte header of a 16-byte format chunk (PCM), collecting the samples
// in memory until finish: the screen recorder's "audio.wav".
// Threads: one user at a time.
#pragma once
#include "core/streams/TMemoryStream.h"

#include <cstdint>

class TOutputStream;

class TWavWriter
{
public:
    TWavWriter() = default;
    TWavWriter(TOutputStream* target, int channels, int rate, int bits) { begin(target, channels, rate, bits); }
    // finish.
    ~TWavWriter();
    TWavWriter(const TWavWriter&) = delete;
    TWavWriter& operator=(const TWavWriter&) = delete;

    void begin(TOutputStream* target, int channels, int rate, int bits);
    // Appends bytes of PCM.
    void write(const void* pcm, int bytes);
    // Writes the header and the collected data to the target, then empties the data and forgets the
    // target. False when nothing was collected, there is no target, or the target refused a write.
    bool finish();

    TOutputStream* target = nullptr;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    TMemoryStream data;
};
