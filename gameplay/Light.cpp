#include "gameplay/Light.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/AssetName.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

float Light::computeRange(const TColor& color, float intensity)
{
    const float brightest = std::max(color.r * intensity, std::max(color.g * intensity, color.b * intensity));
    // A black light (or one of intensity 0) would take the root of a negative number.
    return std::sqrt(std::max(20.0f * brightest - 0.1f, 0.0f));
}

void Light::writeState(BinaryWriter& writer)
{
    writer.writeBool(enabled);
    writer.writeInt32(kind);
    writer.writeTransform(transform);
    writer.writeColor(color);
    writer.writeFloat(reach);
    writer.writeFloat(size);
    writer.writeFloat(unshadowed);
    writer.writeFloat(cosOuter);
    writer.writeFloat(cosInner);
    writer.writeInt32(fogIterations);
    writer.writeFloat(fogScale);
    writer.writeVec2(areaHalfExtents);
    writer.writeFloat(glare);
    writer.writeString(humSound);
    writer.writeFloat(humVolume);
}

void Light::readState(BinaryReader& reader)
{
    reader.readBool(enabled);
    reader.readInt32(kind);
    reader.readTransform(transform);
    reader.readColor(color);
    reader.readFloat(reach);
    reader.readFloat(size);
    reader.readFloat(unshadowed);
    reader.readFloat(cosOuter);
    reader.readFloat(cosInner);
    reader.readInt32(fogIterations);
    reader.readFloat(fogScale);
    reader.readVec2(areaHalfExtents);
    reader.readFloat(glare);
    reader.readString(humSound);
    reader.readFloat(humVolume);
    humSound = checkedAssetName(humSound, "a light's sound");
}

void Light::getWorldTransform(TTransform& out) const
{
    TTransform frame;
    if (parent && parent->type == EntityShape)
        static_cast<const Shape*>(parent)->worldTransform(frame);
    else if (parent && parent->type == EntityBody)
        static_cast<const Body*>(parent)->getTransform(frame);
    else {
        out = transform;
        return;
    }
    frame.multiply(out, transform);
}
