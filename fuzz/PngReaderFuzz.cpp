// Feeds arbitrary bytes to the PNG reader, in both output forms and both row orders, and decodes every
// image that opens, up to 16 MiB of pixels (larger ones only take a larger buffer); then as a level's
// image file goes, judged from its first bytes and decoded from there when the judgement lets it, and
// judged with no side bound and charged as a game without a window does.
// libpng refuses a chunk whose checksum does not match, so a plain mutation almost never gets past the
// chunk it touched. The custom mutator below mutates as libFuzzer would, then puts back the signature and
// recomputes the checksum of every whole chunk, so that the mutations reach the header parser and the
// decoder.
#include "core/streams/TMemoryStream.h"
#include "graphics/TImageLoad.h"
#include "graphics/TPngReader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Walks the chunks after the signature (length, type, data, checksum) and rewrites each whole chunk's
// checksum; a length that runs past the data ends the walk.
void fixChunkChecksums(uint8_t* data, size_t size)
{
    if (size >= sizeof signature)
        std::memcpy(data, signature, sizeof signature);
    size_t at = sizeof signature;
    while (at + 12 <= size) {
        const uint64_t length = bigEndian32(data + at);
        if (length > size - at - 12)
            break;
        const uint32_t crc = uint32_t(crc32(0, data + at + 4, uInt(4 + length)));
        uint8_t* stored = data + at + 8 + length;
        stored[0] = uint8_t(crc >> 24);
        stored[1] = uint8_t(crc >> 16);
        stored[2] = uint8_t(crc >> 8);
        stored[3] = uint8_t(crc);
        at += 12 + length;
    }
}

} // namespace

// The reader prints a line for nearly every input; libFuzzer's own report goes to standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // When it cannot be redirected the lines only clutter the log.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    fixChunkChecksums(data, size);
    return size;
}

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
        // Left uninitialised: zeroing megabytes for every input would cost more than the decoding.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
        reader.read(pixels.get(), expandToRgba);
    }
    // As a level's file goes: judged from its first bytes, then decoded from the head and the rest.
    TMemoryStream file;
    file.write(data, size);
    TImageLoad load;
    if (load.judgeStream(file, int64_t(size), true, "fuzz.png", 4096) == TImageLoad::Verdict::Ready &&
        load.header.pixelBytes() <= 16 * 1024 * 1024)
        load.decodeFrom(file);
    // Judged as a game without a window does (no side bound), and charged as a level's sprite is: the
    // sides may be anything a header holds, and the charge never goes below zero.
    TMemoryStream unbounded;
    unbounded.write(data, size);
    TImageLoad charged;
    if (charged.judgeStream(unbounded, int64_t(size), true, "fuzz.png", 0) == TImageLoad::Verdict::Ready &&
        charged.header.loadBytes(true) < 0)
        __builtin_trap();
    return 0;
}
