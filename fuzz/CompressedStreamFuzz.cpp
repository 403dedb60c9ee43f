// Random or damaged bytes as compressed data, through TCompressedInputStream with typed and raw reads of
// varying sizes, and through TInflater directly. Nothing may crash, and the outcome must agree with zlib's
// own verdict on the same bytes: damaged data (zlib reports an error, or the source holds fewer bytes than
// claimed) sets the error flag and makes the reads fail; good data never does, and the raw reads deliver
// exactly the bytes zlib decodes.
#include "core/streams/TCompressedInputStream.h"
#include "core/streams/TInflater.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// zlib in one go over the bytes, accepting a zlib or a gzip header as the stream does: true when the data
// is damaged. Data that simply stops (the system's never-finished streams) is not damaged. decoded gets
// what zlib produced up to the end of the stream or the damage.
bool zlibFindsDamage(const uint8_t* data, size_t size, std::vector<uint8_t>& decoded)
{
    z_stream z = {};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        __builtin_trap();
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t area[65536];
    int result;
    do {
        z.next_out = area;
        z.avail_out = sizeof area;
        result = inflate(&z, Z_NO_FLUSH);
        decoded.insert(decoded.end(), area, area + (sizeof area - z.avail_out));
    } while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the read sizes, typed reads, and whether the stream claims more bytes than
    // there are.
    const uint8_t mode = data[0];
    data++;
    size--;
    const bool claimsMore = (mode & 0x80) != 0;
    const bool typed = (mode & 0x40) != 0;

    std::vector<uint8_t> expected;
    const bool damaged = zlibFindsDamage(data, size, expected) || claimsMore;

    TMemoryStream source;
    source.writeData(data, size);
    const int64_t claimed = claimsMore ? static_cast<int64_t>(size) + 100 : static_cast<int64_t>(size);
    TCompressedInputStream stream(&source, claimed);
    std::vector<uint8_t> delivered;
    uint8_t buffer[3000];
    const uint64_t step = 1 + (mode & 0x3F) * 47;
    // Raw reads of step bytes, then single bytes once a step no longer fits, to the end of the data.
    while (!stream.eof()) {
        if (typed) {
            stream.readUint32();
            stream.readString();
        }
        if (stream.readData(buffer, step)) {
            delivered.insert(delivered.end(), buffer, buffer + step);
        } else if (stream.readData(buffer, 1)) {
            delivered.push_back(buffer[0]);
        } else {
            break;
        }
    }
    // Every compressed byte has been looked at now: eof or a failed read means nothing more decodes.
    if (damaged && (!stream.error() || stream.readData(buffer, 1)))
        __builtin_trap();
    // Typed reads run into the end of good data too, and set the flag then.
    if (!damaged && !typed && (stream.error() || delivered != expected))
        __builtin_trap();

    TMemoryStream again;
    again.writeData(data, size);
    TMemoryStream target;
    TInflater inflater;
    const bool inflated = inflater.inflate(again, target, static_cast<int64_t>(size));
    if (inflated == zlibFindsDamage(data, size, expected = {}))
        __builtin_trap();
    return 0;
}
