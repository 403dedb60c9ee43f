// Random bytes as the inflated content of a character file. Reading must never crash or allocate by a
// count alone; a skeleton that was read must pose without reading outside itself, whatever bones it lacks
// and whatever its parents say, and every index kept must name a vertex that was read. The same bytes
// compressed, as a file holds them, must read to the same model while inflating only what it needs.
#include "core/streams/TDeflater.h"
#include "core/streams/TMemoryStream.h"
#include "voxel/SkinnedCharacter.h"

#include "QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream content;
    content.write(data, size);
    content.setReadPosition(0);
    SkinnedCharacter character;
    const bool read = character.readModel(content, "fuzz.chr");

    content.setReadPosition(0);
    TMemoryStream compressed;
    TDeflater deflater(6, 0, false);
    if (!deflater.compress(content, compressed, int64_t(size)))
        __builtin_trap();
    SkinnedCharacter fromFile;
    if (fromFile.readCompressed(compressed, int64_t(compressed.size()), "fuzz.chr") != read ||
        fromFile.bones.count() != character.bones.count() ||
        fromFile.vertexBuffer.getCount() != character.vertexBuffer.getCount() ||
        fromFile.indexBuffer.getCount() != character.indexBuffer.getCount())
        __builtin_trap();
    if (!read)
        return 0;
    if (uint64_t(character.vertexBuffer.getCount()) * 48 > size || uint64_t(character.bones.count()) * 33 > size)
        __builtin_trap();
    for (int i = 0; i < character.indexBuffer.getCount(); i++)
        if (character.indexBuffer.getIndices()[i] >= uint32_t(character.vertexBuffer.getCount()))
            __builtin_trap();
    for (int i = 0; i < character.bones.count(); i++)
        if (character.bones[i].parent < -1 || character.bones[i].parent >= i)
            __builtin_trap();
    character.walkSpeed = 1.5f;
    character.reachWeight[0] = character.reachWeight[1] = 1.0f;
    character.orientWeight[1] = 0.5f;
    character.handTarget[1] = TVec3(0.3f, 1.2f, 0.2f);
    for (int frame = 0; frame < 2; frame++)
        character.update(1.0f / 60.0f);
    return 0;
}
