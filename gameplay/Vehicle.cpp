#include "gameplay/Vehicle.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"

void Vehicle::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    const float settings[] = {spring, damping, topSpeed};
    for (float value : settings)
        writer.writeFloat(value);
    writer.writeBool(driven);
    const float handling[] = {acceleration, strength, antispin, antiroll, difflock, steerAssist, friction};
    for (float value : handling)
        writer.writeFloat(value);
    writer.writeString(soundPreset);
    writer.writeFloat(soundPitch);
}

void Vehicle::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    float* const settings[] = {&spring, &damping, &topSpeed};
    for (float* value : settings)
        reader.readFloat(*value);
    reader.readBool(driven);
    float* const handling[] = {&acceleration, &strength, &antispin, &antiroll, &difflock, &steerAssist, &friction};
    for (float* value : handling)
        reader.readFloat(*value);
    reader.readString(soundPreset);
    reader.readFloat(soundPitch);
}
