// Feeds arbitrary bytes to the PNG reader, in both output forms and both row orders, and decodes every
// image that opens, up to 16 MiB of pixels (larger ones only take a larger buffer).
#include "core/streams/TMemoryStream.h"
#include "graphics/TPngReader.h"
// The reader prints a line for nearly every input.
#include "fuzz/QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const bool expandToRgba : {false, true}) {
        TMemoryStream stream;
        stream.write(data, size);
        TPngReader reader;
        if (!reader.open(stream, int(size), expandToRgba))
            continue;
        const uint64_t bytes = uint64_t(reader.getWidth()) * uint64_t(reader.getHeight()) *
                               uint64_t(reader.getChannels()) * uint64_t(reader.getBitDepth()) / 8;
        if (bytes == 0 || bytes > 16 * 1024 * 1024)
            continue;
        std::vector<uint8_t> pixels(bytes);
        reader.read(pixels.data(), expandToRgba);
    }
    return 0;
}
