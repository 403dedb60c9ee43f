// Feeds arbitrary bytes to the JPEG reader, through the size limit as well as the end of the data,
// keeping Exif blocks, and decodes every image that opens.
// A progressive image's decoder holds all its coefficients from the start, far more than the fuzzer's
// memory limit for a large frame header, so inputs whose frame headers (any bytes that look like one)
// declare more than 4 million pixels are left out: they only take more memory.
#include "core/streams/TMemoryStream.h"
#include "graphics/TJpegReader.h"
// The reader prints a line for nearly every input.
#include "fuzz/QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool declaresHugeFrame(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; i++) {
        const uint8_t marker = data[i + 1];
        const bool frame = data[i] == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (!frame)
            continue;
        const uint64_t height = uint64_t(data[i + 5]) << 8 | data[i + 6];
        const uint64_t width = uint64_t(data[i + 7]) << 8 | data[i + 8];
        if (width * height > 4 * 1024 * 1024)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (declaresHugeFrame(data, size))
        return 0;
    // The whole input, then its first half through the size limit with the rest still in the stream.
    for (const int limit : {int(size), int(size / 2)}) {
        TMemoryStream stream;
        stream.write(data, size);
        TJpegReader reader;
        if (!reader.open(stream, limit, true))
            continue;
        TMemoryStream exif;
        reader.copyExif(exif);
        std::vector<uint8_t> rgb(size_t(reader.getWidth()) * size_t(reader.getHeight()) * 3);
        reader.read(rgb.data(), limit != int(size));
    }
    return 0;
}
