// Random bytes as an OBJ file. Reading must never crash or read outside its lists; every output index
// must name an output vertex, and normals come one per vertex or not at all.
#include "core/streams/TMemoryStream.h"
#include "voxel/ObjMesh.h"

#include "QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    input.write(data, size);
    ObjMesh mesh;
    mesh.offset = TVec3(1.0f, 2.0f, 3.0f);
    mesh.read(input, "fuzz.obj", 0.5f);
    if (mesh.outIndices.count() % 3 != 0)
        __builtin_trap();
    for (int index : mesh.outIndices)
        if (index < 0 || index >= mesh.outPositions.count())
            __builtin_trap();
    if (!mesh.outNormals.empty() && mesh.outNormals.count() != mesh.outPositions.count())
        __builtin_trap();
    return 0;
}
