#include "gameplay/FireSystem.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "voxel/Shape.h"

void FireSystem::removeShape(Shape* shape)
{
    int i = 0;
    while (i < fires.count()) {
        if (fires[i].shape == shape)
            fires.removeAt(i, false);
        else
            i++;
    }
}

void FireSystem::write(BinaryWriter& writer) const
{
    writer.writeInt32(fires.count());
    for (const Fire& fire : fires) {
        writer.writeEntity(fire.shape);
        writer.writeVec3(fire.localPosition);
        writer.writeFloat(fire.lifetime);
        writer.writeFloat(fire.age);
        writer.writeUint8(fire.state[0]);
        writer.writeUint8(fire.state[1]);
        writer.writeInt32(fire.generation);
    }
}

void FireSystem::read(BinaryReader& reader)
{
    fires.clear();
    int32_t count = 0;
    reader.readCount(count, maxFires);
    // The list takes its final size first: the references read into it must not move before they are
    // resolved.
    fires.resize(count);
    for (Fire& fire : fires) {
        if (reader.failed())
            break;
        reader.readEntity(fire.shape);
        reader.readVec3(fire.localPosition);
        reader.readFloat(fire.lifetime);
        reader.readFloat(fire.age);
        reader.readUint8(fire.state[0]);
        reader.readUint8(fire.state[1]);
        reader.readInt32(fire.generation);
    }
}
