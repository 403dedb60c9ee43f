// Feeds arbitrary bytes to the JPEG reader, through the size limit as well as the end of the data (and
// with a limit beyond the data), keeping Exif blocks, and decodes every image that opens up to 1 million
// pixels. Larger frame headers still go through open, so the reader's size check sees them; only their
// decoding is left out, as it would fill millions of rows from a few bytes of data. The decoder's memory
// budget: fuzz/JpegFuzzing.h. Then the bytes go as a level's image file does: judged from its first
// bytes, and decoded from there when the judgement lets it (up to 1 million pixels); and judged with no
// side bound and charged as a game without a window does.
#include "core/streams/TMemoryStream.h"
#include "fuzz/JpegFuzzing.h"
#include "graphics/TImageLoad.h"
#include "graphics/TJpegReader.h"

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
    // The whole input, its first half through the size limit with the rest still in the stream, and a
    // limit past the end of the data.
    for (const int limit : {int(size), int(size / 2), int(size) + 100}) {
        TMemoryStream stream;
        stream.write(data, size);
        TJpegReader reader;
        if (!reader.open(stream, limit, true))
            continue;
        TMemoryStream exif;
        reader.copyExif(exif);
        const uint64_t pixels = uint64_t(reader.getWidth()) * uint64_t(reader.getHeight());
        if (pixels > 1024 * 1024)
            continue;
        // Left uninitialised: zeroing megabytes for every input would cost more than the decoding.
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[pixels * 3]);
        reader.read(rgb.get(), limit != int(size));
    }
    // As a level's file goes: judged from its first bytes, then decoded from the head and the rest.
    TMemoryStream file;
    file.write(data, size);
    TImageLoad load;
    if (load.judgeStream(file, int64_t(size), false, "fuzz.jpg", 4096) == TImageLoad::Verdict::Ready &&
        load.header.pixelBytes() <= 3 * 1024 * 1024)
        load.decodeFrom(file);
    // Judged as a game without a window does (no side bound), and charged as a level's sprite is: the
    // sides may be anything a header holds, and the charge never goes below zero.
    TMemoryStream unbounded;
    unbounded.write(data, size);
    TImageLoad charged;
    if (charged.judgeStream(unbounded, int64_t(size), false, "fuzz.jpg", 0) == TImageLoad::Verdict::Ready &&
        charged.header.loadBytes(true) < 0)
        __builtin_trap();
    return 0;
}
