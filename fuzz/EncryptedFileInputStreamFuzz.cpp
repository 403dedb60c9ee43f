// Random bytes as a scrambled twin on disk, read back in reads of varying sizes and through the typed
// readers. Every read that succeeds must deliver exactly the unscrambled bytes at its place in the file;
// the size is the file's; once a read has failed at the end, eof holds and nothing more is delivered.
#include "core/streams/EncryptedFileInputStream.h"
#include "core/streams/ScrambleKey.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the read sizes and whether typed reads come in between.
    const uint8_t mode = data[0];
    const std::vector<uint8_t> stored(data + 1, data + size);
    const std::string path = "/tmp/brokvale-scrambled-fuzz-" + std::to_string(getpid()) + ".bve";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(stored.data(), 1, stored.size(), file);
    std::fclose(file);

    const ScrambleKey key;
    std::vector<uint8_t> plain = stored;
    unscrambleBuffer(reinterpret_cast<char*>(plain.data()), 0, plain.size(), key);

    EncryptedFileInputStream stream(path.c_str(), key);
    if (!stream.isOpen())
        __builtin_trap();
    if (stream.size() != static_cast<int32_t>(stored.size()))
        __builtin_trap();
    uint8_t buffer[600];
    const uint64_t step = 1 + (mode & 0x7F) * 4;
    uint64_t offset = 0;
    for (int i = 0; i < 10000; i++) {
        if ((mode & 0x80) && i % 3 == 2) {
            const uint64_t before = stream.bytesRead();
            const uint32_t value = stream.readUint32();
            if (stream.bytesRead() == before + 4) {
                uint32_t expected;
                std::memcpy(&expected, plain.data() + offset, 4);
                if (value != expected)
                    __builtin_trap();
                offset += 4;
                continue;
            }
            break;
        }
        if (!stream.readData(buffer, step))
            break;
        if (offset + step > plain.size() || std::memcmp(buffer, plain.data() + offset, step) != 0)
            __builtin_trap();
        offset += step;
    }
    if (offset + step <= plain.size() && !(mode & 0x80))
        __builtin_trap();
    if (!stream.eof() && offset < plain.size() && !(mode & 0x80))
        __builtin_trap();
    stream.close();
    if (!stream.eof() || stream.readData(buffer, 1))
        __builtin_trap();
    unlink(path.c_str());
    return 0;
}
