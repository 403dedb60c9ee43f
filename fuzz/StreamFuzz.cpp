// Drives a memory stream and a ring buffer with typed reads, skips and copies of random sizes (huge ones
// included) over random bytes, with writes into the ring between reads so that it wraps and grows.
#include "core/streams/TMemoryStream.h"
#include "core/streams/TRingBufferStream.h"
#include "core/text/TString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

// A size that is mostly small, sometimes anything at all.
uint64_t randomSize(FuzzedDataProvider& provider)
{
    if (provider.ConsumeBool())
        return provider.ConsumeIntegral<uint64_t>();
    return provider.ConsumeIntegralInRange<uint64_t>(0, 64);
}

void readSomething(TInputStream& in, FuzzedDataProvider& provider, TMemoryStream& scratch)
{
    uint8_t buffer[64];
    switch (provider.ConsumeIntegralInRange<int>(0, 13)) {
    case 0: in.readBool(); break;
    case 1: in.readUint8(); break;
    case 2: in.readInt16(); break;
    case 3: in.readUint32(); break;
    case 4: in.readInt64(); break;
    case 5: in.readFloat32(); break;
    case 6: in.readFloat64(); break;
    case 7: in.readString(); break;
    case 8: in.readLine(); break;
    case 9: in.skip(randomSize(provider)); break;
    case 10: in.readInto(scratch, randomSize(provider)); break;
    case 11: in.readData(buffer, provider.ConsumeIntegralInRange<uint64_t>(0, sizeof(buffer))); break;
    case 12: scratch.writeFrom(in, randomSize(provider)); break;
    default: in.setByteOrder(provider.ConsumeIntegralInRange<int>(0, 2)); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    TMemoryStream memory;
    TRingBufferStream ring(provider.ConsumeIntegralInRange<uint64_t>(0, 300));
    TMemoryStream scratch;
    const std::vector<uint8_t> payload = provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 2048));
    memory.writeData(payload.data(), payload.size());
    uint64_t ringIn = 0;

    while (provider.remaining_bytes() > 0) {
        switch (provider.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const std::vector<uint8_t> chunk = provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 600));
            ring.writeData(chunk.data(), chunk.size());
            ringIn += chunk.size();
            break;
        }
        case 1:
            readSomething(ring, provider, scratch);
            break;
        case 2:
            memory.setReadPosition(provider.ConsumeBool() ? provider.ConsumeIntegral<uint64_t>()
                                                          : provider.ConsumeIntegralInRange<uint64_t>(0, memory.size()));
            break;
        case 3:
            memory.compact();
            break;
        default:
            readSomething(memory, provider, scratch);
            break;
        }
        // Every byte that went into the ring is either still queued or was delivered.
        if (ring.available() + ring.bytesRead() != ringIn || ring.available() > ring.capacity())
            std::abort();
        if (scratch.size() > (uint64_t(1) << 30))
            scratch.clear();
    }
    return 0;
}
