#include "audioengine/TWavReader.h"

#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"

#include <algorithm>
#include <cstring>

namespace {

bool readTag(TInputStream& stream, const char* tag)
{
    char bytes[4];
    return stream.readData(bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
}

} // namespace

bool TWavReader::open(TInputStream* stream)
{
    source = nullptr;
    channels = rate = bits = bytesLeft = 0;
    if (!stream)
        return false;
    TInputStream& in = *stream;
    if (!readTag(in, "RIFF"))
        return false;
    const uint32_t riffSize = in.readUint32();
    if (in.error() || riffSize == 0 || !readTag(in, "WAVE") || !readTag(in, "fmt "))
        return false;
    const uint32_t formatSize = in.readUint32();
    in.readUint16();  // format tag: not looked at
    const uint16_t fileChannels = in.readUint16();
    const uint32_t fileRate = in.readUint32();
    in.readUint32();  // bytes per second
    in.readUint16();  // block alignment
    const uint16_t fileBits = in.readUint16();
    if (in.error() || formatSize < 16)
        return false;
    if (formatSize > 16 && !in.skip(formatSize - 16))
        return false;
    if (!readTag(in, "data"))
        return false;
    const uint32_t dataSize = in.readUint32();
    if (in.error())
        return false;
    // Zero channels would divide by zero in the mixer, and more than two cannot be played.
    if ((fileChannels != 1 && fileChannels != 2) || fileRate == 0 || fileRate > uint32_t(INT32_MAX))
        return false;
    source = stream;
    channels = fileChannels;
    rate = int32_t(fileRate);
    bits = fileBits;
    // Files of 2 GB and more are out of scope; what is there up to that is read.
    bytesLeft = int32_t(std::min<uint32_t>(dataSize, uint32_t(INT32_MAX)));
    return true;
}

bool TWavReader::readAll(TOutputStream& out, uint64_t maxBytes)
{
    // Piece by piece with what each read delivers: a file cut short keeps the samples it has.
    uint8_t block[4096];
    uint64_t copied = 0;
    while (source && bytesLeft > 0 && copied < maxBytes) {
        const uint64_t piece = std::min<uint64_t>({uint64_t(bytesLeft), sizeof(block), maxBytes - copied});
        const uint64_t got = source->readUpTo(block, piece);
        if (got == 0 || !out.writeData(block, got))
            break;
        bytesLeft -= int32_t(got);
        copied += got;
    }
    bytesLeft = 0;
    return true;
}

int TWavReader::read(void* out, int bytes)
{
    const int count = std::min(std::max(bytes, 0), bytesLeft);
    if (!source || count == 0)
        return 0;
    if (!source->readData(out, uint64_t(count))) {
        bytesLeft = 0;
        return 0;
    }
    bytesLeft -= count;
    return count;
}
