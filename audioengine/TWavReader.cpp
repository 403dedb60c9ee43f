#include "audioengine/TWavReader.h"

#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"

#include <algorithm>
#include <cstring>

namespace {

// The format tags of plain PCM and of WAVE_FORMAT_EXTENSIBLE, which tools use for PCM too.
constexpr uint16_t pcmFormat = 1;
constexpr uint16_t extensibleFormat = 0xfffe;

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
    refusal = TString();
    const auto refuse = [this](const TString& reason) {
        refusal = reason;
        return false;
    };
    if (!stream)
        return refuse("there is no file");
    TInputStream& in = *stream;
    if (!readTag(in, "RIFF"))
        return refuse("it is not a RIFF WAVE file");
    const uint32_t riffSize = in.readUint32();
    if (in.error() || riffSize == 0 || !readTag(in, "WAVE") || !readTag(in, "fmt "))
        return refuse("it is not a RIFF WAVE file");
    const uint32_t formatSize = in.readUint32();
    const uint16_t format = in.readUint16();
    const uint16_t fileChannels = in.readUint16();
    const uint32_t fileRate = in.readUint32();
    in.readUint32();  // bytes per second
    in.readUint16();  // block alignment
    const uint16_t fileBits = in.readUint16();
    if (in.error())
        return refuse("its header is cut short");
    if (formatSize < 16)
        return refuse(TString("its format chunk has ") + (unsigned long)formatSize + " bytes, fewer than 16");
    if (formatSize > maxFormatBytes)
        return refuse(TString("its format chunk holds ") + (unsigned long)formatSize + " bytes, more than " +
                      (unsigned long)maxFormatBytes);
    if (formatSize > 16 && !in.skip(formatSize - 16))
        return refuse("its header is cut short");
    if (!readTag(in, "data"))
        return refuse("its \"data\" chunk does not follow the format chunk");
    const uint32_t dataSize = in.readUint32();
    if (in.error())
        return refuse("its header is cut short");
    // Compressed samples played as PCM would be loud noise.
    if (format != pcmFormat && format != extensibleFormat)
        return refuse(TString("its samples are not PCM (format ") + int(format) + ")");
    // Zero channels would divide by zero in the mixer, and more than two cannot be played.
    if (fileChannels != 1 && fileChannels != 2)
        return refuse(TString("it has ") + int(fileChannels) + " channels; 1 or 2 are played");
    if (fileRate == 0 || fileRate > uint32_t(INT32_MAX))
        return refuse(TString("its rate of ") + (unsigned long)fileRate + " Hz cannot be played");
    if (fileBits != 8 && fileBits != 16)
        return refuse(TString("it has ") + int(fileBits) + " bits a sample; 8 or 16 are played");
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
    // Piece by piece with what each read delivers: a file cut short keeps the samples it has. An 8-bit
    // sample becomes two bytes of output.
    const uint64_t widen = bits == 8 ? 2 : 1;
    uint8_t block[4096];
    int16_t wide[4096];
    uint64_t copied = 0;
    while (source && bytesLeft > 0 && copied + widen <= maxBytes) {
        const uint64_t piece = std::min<uint64_t>({uint64_t(bytesLeft), sizeof(block), (maxBytes - copied) / widen});
        const uint64_t got = source->readUpTo(block, piece);
        if (got == 0)
            break;
        bool written = false;
        if (bits == 8) {
            // Unsigned with its middle at 128, to signed 16-bit: (s - 128) * 256.
            for (uint64_t i = 0; i < got; i++)
                wide[i] = int16_t((int(block[i]) - 128) * 256);
            written = out.writeData(wide, got * 2);
        } else {
            written = out.writeData(block, got);
        }
        if (!written)
            break;
        bytesLeft -= int32_t(got);
        copied += got * widen;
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
