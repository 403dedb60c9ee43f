// Shapes made by hole cutting, and the repair of a shape whose grid changed.
#include "voxel/Shape.h"

#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"
#include "voxel/VoxelWorld.h"

// Makes a bare copy that carries over placement, material numbers and texture overlay. Once the
// caller has given it a grid, refreshVolume settles the rest: it trims first, because the charge,
// upload, face flags, bounds and filing that follow all work on the trimmed grid.
Shape* Shape::newShapeLike(EntityPlace place)
{
    Shape* shape = new Shape(place);
    // Shape's own flags field hides the entity's, so the entity's bits need the qualified name.
    shape->Entity::flags |= EntitySplitOff;
    shape->localTransform = localTransform;
    shape->density = density;
    shape->strength = strength;
    shape->textureTile = textureTile;
    shape->textureOrigin = textureOrigin;
    shape->textureWeight = textureWeight;
    shape->emissiveScale = 0.0f;
    shape->broken = true;
    if (Entity::flags & EntityInheritTags)
        Entity::copyTags(shape, this);
    return shape;
}

void Shape::refreshVolume()
{
    refreshVolume(nullptr);
}

void Shape::refreshVolume(const VoxelBox& changed)
{
    refreshVolume(&changed);
}

void Shape::refreshVolume(const VoxelBox* changed)
{
    if (!volume)
        return;
    TVec3 offset;
    if (volume->trim(offset)) {
        TVec3 moved;
        // The offset is along the grid's axes; the rotation turns it into the parent's frame,
        // where the position is kept.
        localTransform.rotation.rotate(moved, offset);
        localTransform.position += moved;
        textureOrigin += moved;
    }
    chargeVolume();
    VoxelWorld& world = voxelWorld();
    world.uploadVolume(*volume);
    const PaletteStore* store = world.palettes();
    if (store && volume->paletteIndex >= 0 && volume->paletteIndex < store->count())
    {
        const Palette& palette = *store->getPalette(volume->paletteIndex);
        if (changed)
            volume->updateFaceFlags(palette, *changed);
        else
            volume->updateFaceFlags(palette);
    }
    updateBounds(false);
    world.shapeRefiled(*this);
}
