// Random bytes as an Ogg Vorbis file: decoded whole into a buffer and played, and decoded on demand as
// the stream of a streamed buffer, as music is. Neither may crash, hang or write beyond the blocks the
// mixer budgets (2 or 4 bytes a frame); a stream that opens must report 1 or 2 channels.
// Every page checksum is set right before decoding: otherwise almost every mutation only fails the
// checksum, and the decoder behind it is never reached.
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioStream.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TVorbisDecoder.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

namespace {

// The decoder over the input bytes, as a streamed buffer's source.
class MemoryVorbisStream : public TAudioStream
{
public:
    MemoryVorbisStream(const uint8_t* data, size_t size)
    {
        bytes.writeData(data, size);
        opened = decoder.open(&bytes, int(size));
    }
    int read(int16_t* out, int count) override { return decoder.readStream(out, count); }

    TMemoryStream bytes;
    TVorbisDecoder decoder;
    bool opened = false;
};

// Gives each complete page found in bytes its correct checksum.
void resealPages(std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            at++;
            continue;
        }
        const size_t segments = bytes[at + 26];
        const size_t headerBytes = 27 + segments;
        if (at + headerBytes > bytes.size())
            return;
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; i++)
            bodyBytes += bytes[at + 27 + i];
        if (at + headerBytes + bodyBytes > bytes.size())
            return;
        ogg_page page;
        page.header = bytes.data() + at;
        page.header_len = long(headerBytes);
        page.body = bytes.data() + at + headerBytes;
        page.body_len = long(bodyBytes);
        ogg_page_checksum_set(&page);
        at += headerBytes + bodyBytes;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TAudioMixer* mixer = new TAudioMixer(nullptr);
    static TAudioVoice* voice = mixer->createBus()->createVoice();
    int16_t out[2 * 1024];
    std::vector<uint8_t> sealed(data, data + size);
    resealPages(sealed);
    data = sealed.data();

    TMemoryStream whole;
    whole.writeData(data, size);
    TAudioBuffer* buffer = mixer->loadFromStream(whole, int(size), "ogg");
    if (buffer) {
        voice->setBuffer(buffer);
        voice->loop = true;
        voice->play();
        mixer->mix(out, sizeof(out));
        voice->stop();
        buffer->release();
    }

    MemoryVorbisStream stream(data, size);
    if (stream.opened) {
        const int channels = stream.decoder.getChannels();
        if (channels < 1 || channels > 2)
            __builtin_trap();
        TAudioBuffer* streamed = mixer->createStreamBuffer(&stream, stream.decoder.getRate(), channels);
        if (streamed) {
            voice->setBuffer(streamed);
            voice->play();
            for (int block = 0; block < 3; block++)
                mixer->mix(out, sizeof(out));
            voice->stop();
            streamed->release();
        }
    }
    // The streamed buffer must go before its source does.
    mixer->collectBuffersLocked();
    return 0;
}
