// Random bytes as the rope block of a rope joint's payload. Reading must never crash or write past the
// rope's fixed point arrays; a refused block leaves the rope as it was and fails the reader, and a rope that
// reads writes a block that reads back to the same record and writes the same bytes again.
#include "QuietStandardOutput.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "physics/Rope.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void writeBlock(const Rope& rope, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    rope.writeState(writer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    input.write(data, size);
    BinaryReader reader(&input);
    Rope rope;
    rope.pointCount = 3;
    if (!rope.readState(reader)) {
        if (!reader.failed() || rope.pointCount != 3)
            __builtin_trap();
        return 0;
    }
    if (rope.pointCount < 0 || rope.pointCount > Rope::maxPoints || reader.failed())
        __builtin_trap();

    TMemoryStream first;
    writeBlock(rope, first);
    if (first.size() != 41u + 24u * uint64_t(rope.pointCount))
        __builtin_trap();
    BinaryReader again(&first);
    Rope copy;
    if (!copy.readState(again) || copy.pointCount != rope.pointCount ||
        std::memcmp(copy.points, rope.points, sizeof(TVec3) * size_t(rope.pointCount)) != 0)
        __builtin_trap();
    TMemoryStream second;
    writeBlock(copy, second);
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();
    return 0;
}
