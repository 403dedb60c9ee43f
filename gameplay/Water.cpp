#include "gameplay/Water.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Water::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    writer.writeFloat(depth);
    writer.writeInt32(outline.count());
    for (const TVec2& point : outline)
        writer.writeVec2(point);
}

void Water::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    reader.readFloat(depth);
    int32_t count = 0;
    reader.readCount(count, maxOutlinePoints);
    outline.clear();
    for (int32_t i = 0; i < count && !reader.failed(); i++)
        reader.readVec2(outline.add());
    buildMesh();
}
