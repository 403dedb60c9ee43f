#include "gameplay/Wheel.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Wheel::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    writer.writeFloat(steer);
    writer.writeFloat(drive);
    writer.writeVec2(travel);
}

void Wheel::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    reader.readFloat(steer);
    reader.readFloat(drive);
    reader.readVec2(travel);
}
