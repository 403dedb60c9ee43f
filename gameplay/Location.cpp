#include "gameplay/Location.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Location::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
}

void Location::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
}
