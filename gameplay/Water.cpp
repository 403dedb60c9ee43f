#include "gameplay/Water.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Water::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    writer.writeFloat(depth);
    writer.writeVec2List(outline);
}

void Water::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    reader.readFloat(depth);
    reader.readVec2List(outline, maxOutlinePoints);
    buildMesh();
}
