// Random bytes as compressed data: through TCompressedInputStream with typed and raw reads of varying
// sizes, and through TInflater directly. Nothing may crash; a truncated or damaged stream only fails.
#include "core/streams/TCompressedInputStream.h"
#include "core/streams/TInflater.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the read sizes and whether the stream claims more bytes than there are.
    const uint8_t mode = data[0];
    data++;
    size--;

    TMemoryStream source;
    source.writeData(data, size);
    const int64_t claimed = (mode & 0x80) ? static_cast<int64_t>(size) + 100 : static_cast<int64_t>(size);
    TCompressedInputStream stream(&source, claimed);
    uint8_t buffer[3000];
    const uint64_t step = 1 + (mode & 0x3F) * 47;
    for (int i = 0; i < 4000 && !stream.eof(); i++) {
        if (mode & 0x40) {
            stream.readUint32();
            stream.readString();
        }
        if (!stream.readData(buffer, step) && !stream.readData(buffer, 1))
            break;
    }

    TMemoryStream again;
    again.writeData(data, size);
    TMemoryStream target;
    TInflater inflater;
    inflater.inflate(again, target, static_cast<int64_t>(size));
    return 0;
}
