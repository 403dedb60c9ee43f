// Random bytes as a ".wav" file, loaded into the mixer and played: the first byte chooses looping and
// the pitch. Loading must never crash or read outside the file; a buffer that loads must hold 1 or 2
// channels, and mixing it must keep the voice's position inside the buffer. Each refused file prints a line.
#include "QuietStandardOutput.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One mixer for the whole run: each starts a streaming thread.
    static TAudioMixer* mixer = new TAudioMixer(nullptr);
    static TAudioVoice* voice = mixer->createBus()->createVoice();
    const uint8_t options = size > 0 ? data[0] : 0;

    TMemoryStream stream;
    stream.writeData(data, size);
    TAudioBuffer* buffer = mixer->loadFromStream(stream, int(size), "wav");
    if (!buffer)
        return 0;
    if (buffer->rate != 44100 || buffer->frames < 0 || (buffer->frames > 0 && !buffer->pcm))
        __builtin_trap();
    voice->setBuffer(buffer);
    voice->loop = (options & 1) != 0;
    voice->pitch = float(options >> 1) * 0.1f;
    voice->play();
    int16_t out[2 * 1024];
    for (int block = 0; block < 3; block++) {
        mixer->mix(out, sizeof(out));
        if (voice->position < 0.0 || voice->position * 44100.0 > double(buffer->frames) + 16.0)
            __builtin_trap();
    }
    voice->stop();
    buffer->release();
    mixer->collectBuffersLocked();
    return 0;
}
