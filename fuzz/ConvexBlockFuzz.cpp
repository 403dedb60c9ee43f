// Random bytes as the convex block of a scene file. Reading must never crash or allocate beyond the hull
// limits; a hull that reads has every triangle inside its points and within the limits, and writes a block
// that reads back to the same lists and writes the same bytes again.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/geometry/MeshMassProperties.h"
#include "core/streams/TMemoryStream.h"
#include "voxel/Convex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void writeBlock(const Convex& convex, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    if (!convex.writeState(writer))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    input.write(data, size);
    BinaryReader reader(&input);
    Convex convex;
    if (!convex.readBlock(reader)) {
        if (!convex.vertices.empty() || !convex.indices.empty())
            __builtin_trap();
        return 0;
    }
    const int n = convex.vertices.count();
    if (n > meshMassMaxVertices || convex.indices.count() % 3 != 0 ||
        convex.indices.count() / 3 > meshMassMaxTriangles || convex.material.kind < 0 ||
        convex.material.kind >= g_materialKindCount)
        __builtin_trap();
    for (int index : convex.indices) {
        if (index < 0 || index >= n)
            __builtin_trap();
    }

    TMemoryStream first;
    writeBlock(convex, first);
    BinaryReader again(&first);
    Convex copy;
    if (!copy.readBlock(again) || copy.vertices.count() != n || copy.indices.count() != convex.indices.count())
        __builtin_trap();
    if (n > 0 && std::memcmp(copy.vertices.data(), convex.vertices.data(), sizeof(ConvexVertex) * size_t(n)) != 0)
        __builtin_trap();
    TMemoryStream second;
    writeBlock(copy, second);
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();
    return 0;
}
