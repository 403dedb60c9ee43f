// Feeds arbitrary bytes to the "jpga" reader: the size fields, both lengths, the JPEG of the colour and
// the compressed alpha plane. The whole input is the image's share of the stream, then its first half
// with the rest still behind it. Images of more than 1 million pixels that the reader would accept are
// opened but not read (reading them only takes a larger buffer).
#include "core/streams/TMemoryStream.h"
#include "fuzz/JpegFuzzing.h"
#include "graphics/TJpgaReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    prepareJpegFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const int limit : {int(size), int(size / 2)}) {
        TMemoryStream stream;
        stream.write(data, size);
        TJpgaReader reader;
        if (!reader.open(stream, limit))
            continue;
        const int64_t width = reader.getWidth();
        const int64_t height = reader.getHeight();
        if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > uint64_t(INT32_MAX)) {
            uint8_t pixel[4];
            reader.read(pixel);  // a size the reader refuses before it writes
            continue;
        }
        if (width * height > 1024 * 1024)
            continue;
        // Left uninitialised: zeroing megabytes for every input would cost more than the decoding.
        std::unique_ptr<uint8_t[]> rgba(new uint8_t[size_t(width * height * 4)]);
        reader.read(rgba.get());
    }
    return 0;
}
