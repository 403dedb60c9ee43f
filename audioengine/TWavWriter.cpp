/*
 * Holds the PCM in memory until its total size is known, because the header written ahead of the
 * samples states that size.
 */
#include "audioengine/TWavWriter.h"

#include "core/streams/TOutputStream.h"

TWavWriter::~TWavWriter()
{
    // Writes out a recording still pending, so its target must outlive this object; after a
    // completed finish it does nothing.
    finish();
}

void TWavWriter::begin(TOutputStream* newTarget, int newChannels, int newRate, int newBits)
{
    target = newTarget;
    channels = newChannels;
    rate = newRate;
    bits = newBits;
}

void TWavWriter::write(const void* pcm, int bytes)
{
    if (bytes > 0)
        data.writeData(pcm, uint64_t(bytes));
}

bool TWavWriter::finish()
{
    if (data.size() == 0 || !target)
        return false;
    // The size fields are 32-bit: a recording beyond 4 GB keeps its samples with saturated sizes.
    const uint64_t size = data.size();
    // Leaves room for the 36 header bytes added below, so the sum cannot wrap: at most 0xFFFFFFDB
    // + 36 = 0xFFFFFFFF.
    const uint32_t dataSize = size > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : uint32_t(size);
    TOutputStream& out = *target;
    bool ok = out.writeData("RIFF", 4);
    ok = out.writeUint32(dataSize + 36) && ok;
    ok = out.writeData("WAVEfmt ", 8) && ok;
    ok = out.writeUint32(16) && ok;
    ok = out.writeUint16(1) && ok;
    ok = out.writeUint16(uint16_t(channels)) && ok;
    ok = out.writeUint32(uint32_t(rate)) && ok;
    // Bytes per second: 16-bit stereo at 44,100 Hz gives 16 * 2 * 44,100 / 8 = 176,400.
    ok = out.writeUint32(uint32_t(bits * channels * rate / 8)) && ok;
    ok = out.writeUint16(uint16_t(bits * channels / 8)) && ok;
    ok = out.writeUint16(uint16_t(bits)) && ok;
    ok = out.writeData("data", 4) && ok;
    ok = out.writeUint32(dataSize) && ok;
    ok = out.writeData(data.data(), size) && ok;
    data.clear();
    target = nullptr;
    return ok;
}
