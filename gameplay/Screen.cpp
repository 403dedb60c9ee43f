#include "gameplay/Screen.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/AssetName.h"
#include "voxel/Shape.h"

void Screen::writeState(BinaryWriter& writer)
{
    Entity::writeState(writer);
    writer.writeTransform(transform);
    writer.writeVec2(size);
    writer.writeFloat(bulge);
    writer.writeInt32(resolution[0]);
    writer.writeInt32(resolution[1]);
    writer.writeString(script);
    writer.writeBool(enabled);
    writer.writeBool(interactive);
    const float effects[] = {emissive, fxRaster, fxCa, fxNoise, fxGlitch};
    for (float value : effects)
        writer.writeFloat(value);
}

void Screen::readState(BinaryReader& reader)
{
    Entity::readState(reader);
    reader.readTransform(transform);
    reader.readVec2(size);
    reader.readFloat(bulge);
    reader.readInt32(resolution[0]);
    reader.readInt32(resolution[1]);
    reader.readString(script);
    reader.readBool(enabled);
    reader.readBool(interactive);
    float* const effects[] = {&emissive, &fxRaster, &fxCa, &fxNoise, &fxGlitch};
    for (float* value : effects)
        reader.readFloat(*value);
    for (int32_t side : resolution) {
        if (side < 1 || side > maxResolution)
            reader.fail();
    }
    script = checkedDataPath(script, "a screen's script");
    if (!reader.failed())
        init();
}

void Screen::getWorldTransform(TTransform& out) const
{
    const Shape* shape = static_cast<const Shape*>(findAncestor(EntityShape));
    if (!shape) {
        out = transform;
        return;
    }
    TTransform shapeWorld;
    shape->worldTransform(shapeWorld);
    shapeWorld.multiply(out, transform);
}
