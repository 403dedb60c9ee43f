#include "gameplay/Trigger.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/AssetName.h"

void Trigger::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    writer.writeInt32(shape);
    writer.writeFloat(radius);
    writer.writeVec3(halfExtents);
    writer.writeVec2List(polygon);
    writer.writeFloat(height);
    writer.writeString(soundPath);
    writer.writeFloat(soundRamp);
    writer.writeBool(outdoor);
    writer.writeFloat(soundVolume);
}

void Trigger::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    reader.readInt32(shape);
    reader.readFloat(radius);
    reader.readVec3(halfExtents);
    reader.readVec2List(polygon, maxPolygonPoints);
    reader.readFloat(height);
    reader.readString(soundPath);
    reader.readFloat(soundRamp);
    reader.readBool(outdoor);
    reader.readFloat(soundVolume);
    soundPath = checkedAssetName(soundPath, "a trigger's sound");
}
