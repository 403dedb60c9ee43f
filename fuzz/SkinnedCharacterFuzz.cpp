// Random bytes as the inflated content of a character file. Reading must never crash or allocate by a
// count alone; a skeleton that was read must pose without reading outside itself, whatever bones it lacks
// and whatever its parents say, and every index kept must name a vertex that was read.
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
    if (!character.readModel(content, "fuzz.chr"))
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
