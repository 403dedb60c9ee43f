/*
 * Keeps a light in step with the shape it sits on, and answers which points it lights and how loud
 * it hums. For a newly built level, findEmissiveAttachment turns the world pose into one relative
 * to the body, then calls buildVolume, which makes the hull, bounds and mesh and fetches the hum
 * loop. Each update reads the lamp's voxel or shape to set emissiveScale or clear enabled, then
 * plays the loop at the volume humVolumeAt gives. The point queries go through getWorldTransform,
 * so they follow a moving body.
 */
#include "gameplay/Light.h"

#include "core/data/StateStream.h"
#include "core/files/AssetName.h"
#include "core/geometry/TConvexHull.h"
#include "core/math/SpherePoints.h"
#include "core/system/Print.h"
#include "audio/SoundManager.h"
#include "gameplay/GameplayWorld.h"
#include "voxel/Body.h"
#include "voxel/Material.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int DirectionCount = 256;
constexpr float HumDistance = 16.0f;

// The volume's directions, relaxed once for the whole process on first use.
const TVec3* volumeDirections()
{
    struct Directions
    {
        TVec3 points[DirectionCount];
        // The stride of one TVec3 lets spherePoints write its floats straight into the array.
        Directions() { spherePoints(1024, &points[0].x, DirectionCount, int(sizeof(TVec3)), false); }
    };
    static const Directions directions;
    return directions.points;
}

// p - position in the frame's axes, normalised; +Z when p is the position.
TVec3 localDirection(const TTransform& frame, const TVec3& p, float& outDistance)
{
    TVec3 local;
    // Rotation keeps lengths, so the local vector's length is also the distance in the world.
    frame.rotation.inverseRotate(local, p - frame.position);
    outDistance = length(local);
    return outDistance > 0.0f ? local * (1.0f / outDistance) : TVec3(0.0f, 0.0f, 1.0f);
}

// The cell of the voxel grid that holds the shape-frame point, clamped into the grid.
void cellOf(const VoxelVolume& v, const TVec3& inShape, int& x, int& y, int& z)
{
    const float inv = 1.0f / v.voxelSize;
    // With voxels of 0.1, x = 0.37 falls in cell 3. The inner max keeps the upper bound at 0 for
    // an empty grid, since std::clamp needs its bounds in order.
    x = std::clamp(int(std::floor(inShape.x * inv)), 0, std::max(v.sizeX - 1, 0));
    y = std::clamp(int(std::floor(inShape.y * inv)), 0, std::max(v.sizeY - 1, 0));
    z = std::clamp(int(std::floor(inShape.z * inv)), 0, std::max(v.sizeZ - 1, 0));
}

// A body-frame point in the shape's own frame.
TVec3 bodyToShape(const Shape& shape, const TVec3& p)
{
    TVec3 out;
    shape.localTransform.rotation.inverseRotate(out, p - shape.localTransform.position);
    return out;
}

} // namespace

float Light::computeRange(const TColor& color, float intensity)
{
    // White at intensity 1 gives sqrt(20 - 0.1), about 4.46; at intensity 5 about 10.
    const float brightest = std::max(color.r * intensity, std::max(color.g * intensity, color.b * intensity));
    // A black light (or one of intensity 0) would take the root of a negative number.
    return std::sqrt(std::max(20.0f * brightest - 0.1f, 0.0f));
}

// Reading and writing share this list, so its order is the file layout: moving, adding or dropping
// a field shifts everything after it in scenes already saved.
void Light::visitState(StateStream& stream)
{
    // No flags byte: a light's payload begins with its switch.
    stream.field(enabled);
    stream.fieldAs<uint8_t>(kind);
    stream.field(transform);
    stream.field(color);
    stream.field(reach);
    stream.field(size);
    stream.field(unshadowed);
    stream.field(cosOuter);
    stream.field(cosInner);
    stream.field(fogIterations);
    stream.field(fogScale);
    stream.field(areaHalfExtents);
    stream.field(attachPosition);
    stream.field(attachIndex);
    stream.field(emissiveScale);
    stream.field(humSound);
    stream.field(humVolume);
    stream.field(glare);
}

void Light::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    humSound = checkedAssetName(humSound, "a light's sound");
    // Neither value is in the stream, so both are reset here rather than kept from before the
    // load.
    glareVisibility = 0.0f;
    alert = false;
}

Shape* Light::getShape() const
{
    return static_cast<Shape*>(findAncestor(EntityShape));
}

bool Light::isPointAffected(const TVec3& p) const
{
    TTransform world;
    getWorldTransform(world);
    float distance = 0.0f;
    // At the light's own position dir is +Z and the distance 0, so a cone of positive reach holds
    // its own tip, while an area light does not.
    const TVec3 dir = localDirection(world, p, distance);
    switch (kind) {
    case LightSphere:
        return distance < reach;
    case LightCone: {
        // Points behind the light count as 90 degrees off the axis.
        const float angle = std::acos(std::clamp(dir.z, 0.0f, 1.0f));
        // The default cosOuter of 0.4 is about 66.4 degrees: a point 60 degrees off the axis
        // passes, one at 70 does not. The clamps keep rounding slightly past 1 from making acos
        // return NaN.
        return distance <= reach && angle < std::acos(std::clamp(cosOuter, -1.0f, 1.0f));
    }
    case LightArea:
        // dir.z * distance is the local z again, undoing the normalisation.
        return distance < reach && dir.z * distance > 0.0f;
    default:
        return false;
    }
}

// Reach and cone angle play no part here; isPointAffected tests those. A point 60 degrees off a
// cone's axis gets 0.5 however far away it is.
float Light::getDirectionFactor(const TVec3& p) const
{
    TTransform world;
    getWorldTransform(world);
    float distance = 0.0f;
    const TVec3 dir = localDirection(world, p, distance);
    switch (kind) {
    case LightSphere:
        return 1.0f;
    case LightCone:
        return std::clamp(dir.z, 0.0f, 1.0f);
    case LightArea:
        return std::max(dir.z, 0.0f);
    default:
        return 0.0f;
    }
}

void Light::buildVolume(const GameplayWorld& world)
{
    if (kind == LightSphere) {
        const float half = reach + size;
        volumeBounds = TAabb(TVec3(-half, -half, -half), TVec3(half, half, half));
    } else if (kind == LightCone || kind == LightArea) {
        const TVec3* directions = volumeDirections();
        TArray<TVec3, 2 * DirectionCount> points;
        if (kind == LightCone) {
            // The cone's hull wraps two spheres: one of radius size at the tip, and one around the
            // rim of the cap. With reach 10 and cosOuter 0.5 the second sits at z = 5 with radius
            // 8.66 + size, so the volume extends past reach along the axis.
            const float a = std::acos(std::clamp(cosOuter, -1.0f, 1.0f));
            const TVec3 capCentre(0.0f, 0.0f, std::cos(a) * reach);
            const float capRadius = std::sin(a) * reach + size;
            for (int i = 0; i < DirectionCount; i++)
                points.append(directions[i] * size);
            for (int i = 0; i < DirectionCount; i++)
                points.append(capCentre + directions[i] * capRadius);
        } else {
            const float r = 0.5f * std::sqrt(areaHalfExtents.x * areaHalfExtents.x +
                                             areaHalfExtents.y * areaHalfExtents.y) + reach;
            // Directions facing backwards are flattened onto the plane z = 0, which closes the
            // half sphere in front with a flat disc.
            for (int i = 0; i < DirectionCount; i++) {
                const TVec3& d = directions[i];
                points.append(d.z > 0.0f ? d * r : TVec3(r * d.x, r * d.y, 0.0f));
            }
        }
        // Degenerate input (a cone of reach and size 0) builds no hull: the volume is then empty.
        TConvexHull hull;
        hull.build(points.data(), points.count());
        volumeVertices.clear();
        volumeIndices.clear();
        TAabb bounds;
        // The hull is local to this call, so its vertices are copied out; the triangle indices
        // below refer to them in this same order.
        for (int i = 0; i < hull.vertexCount(); i++) {
            volumeVertices.append(hull.vertices()[i]);
            bounds.includePoint(hull.vertices()[i]);
        }
        for (int i = 0; i < hull.triangleCount() * 3; i++)
            volumeIndices.append(hull.triangles()[i]);
        volumeBounds = volumeVertices.count() > 0 ? bounds : TAabb();

        // The format is still empty only on the first build; later builds reuse the buffers and
        // just clear them.
        if (volumeMesh.format.getCount() == 0) {
            volumeMesh.format.add("aPosition", TVertexType::Float, 3);
            volumeMesh.vertices.init(volumeMesh.format, 256);
            volumeMesh.indices.init(256, 0x7fffffff);
        }
        volumeMesh.vertices.clear();
        volumeMesh.indices.clear();
        // Only a game with a window has a GL context to upload into; a mesh that was never uploaded
        // stays empty, so that nothing draws from buffers GL does not have.
        if (world.device()) {
            for (const TVec3& v : volumeVertices) {
                volumeMesh.vertices.beginVertex();
                volumeMesh.vertices.put(v);
            }
            for (int i = 0; i + 2 < volumeIndices.count(); i += 3)
                volumeMesh.indices.addTriangle(uint32_t(volumeIndices[i]), uint32_t(volumeIndices[i + 1]),
                                               uint32_t(volumeIndices[i + 2]));
            volumeMesh.vertices.upload(true);
            volumeMesh.indices.upload(true);
        }
    }

    // Cleared before the early return, so a light without a sound, or a game without a
    // SoundManager, keeps no pointer from an earlier build.
    humLoop = nullptr;
    SoundManager* sounds = world.sound();
    if (humSound.length() == 0 || !sounds)
        return;
    humLoop = sounds->getScriptLoop(humSound);
    // Stored together with the pointer: humVolumeAt uses the loop only while the generation still
    // matches.
    humGeneration = sounds->scriptGeneration();
    humRange = 2.0f;
    const Shape* shape = getShape();
    if (shape && shape->volume) {
        const VoxelVolume& v = *shape->volume;
        // The grid's longest side plus 1 m: 10 x 20 x 5 voxels of 0.1 give a range of 3.
        humRange = float(std::max(v.sizeX, std::max(v.sizeY, v.sizeZ))) * v.voxelSize + 1.0f;
    }
}

// Expects transform to be a world pose. A second call on a light under a body would convert the
// already relative pose again and misplace it.
void Light::findEmissiveAttachment(const GameplayWorld& world)
{
    Shape* shape = getShape();
    const Body* body = shape ? shape->body() : nullptr;
    if (!shape || !body) {
        buildVolume(world);
        return;
    }
    // From here on the light moves with its body.
    TTransform bodyPose;
    body->getTransform(bodyPose);
    TVec3 position;
    // The inverse of getWorldTransform: for an unrotated body at x = 10, a light at x = 12 is
    // stored at x = 2.
    bodyPose.rotation.inverseRotate(position, transform.position - bodyPose.position);
    TQuat rotation;
    bodyPose.rotation.conjugate().multiply(rotation, transform.rotation);
    transform = TTransform(position, rotation);

    if (findAncestor(EntityVehicle)) {
        const VoxelVolume* v = shape->volume;
        const PaletteStore* store = world.paletteStore();
        if (!v || v->sizeX == 0 || v->sizeY == 0 || v->sizeZ == 0) {
            printText("Could not find emissive voxel attachment for light on vehicle\n");
        } else if (store) {
            // transform is already in the body's frame here, which is the frame bodyToShape takes.
            const TVec3 inShape = bodyToShape(*shape, transform.position);
            int cx = 0, cy = 0, cz = 0;
            // The clamp lets a light placed just outside the grid still search the cells at its
            // border. From there the loops also ask getVoxel for coordinates one cell outside the
            // grid.
            cellOf(*v, inShape, cx, cy, cz);
            float best = FLT_MAX;
            for (int z = cz - 1; z <= cz + 1; z++)
                for (int y = cy - 1; y <= cy + 1; y++)
                    for (int x = cx - 1; x <= cx + 1; x++) {
                        const uint8_t index = v->getVoxel(x, y, z);
                        const Material* material = index ? v->material(*store, index) : nullptr;
                        if (!material || !(material->emissive > 0.0f))
                            continue;
                        const TVec3 centre = TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * v->voxelSize;
                        const float d = length(centre - inShape);
                        // Strictly nearer: the first of equal cells stays.
                        if (d < best) {
                            best = d;
                            // If no emissive voxel is found, attachIndex keeps its value; at 0,
                            // update goes by the shape's broken flag instead.
                            attachIndex = index;
                            TVec3 rotated;
                            shape->localTransform.rotation.rotate(rotated, centre);
                            // Stored in the body's frame, so update can take it back through
                            // bodyToShape. Being a cell's centre, it lands in the same cell
                            // despite rounding.
                            attachPosition = rotated + shape->localTransform.position;
                        }
                    }
        }
    }
    buildVolume(world);
}

void Light::update(const GameplayWorld& world)
{
    if (!enabled)
        return;
    Shape* shape = getShape();
    if (shape) {
        const VoxelVolume* v = shape->volume;
        // A light attached to a voxel watches that voxel alone; its shape may be broken elsewhere
        // and the lamp stays lit.
        if (attachIndex != 0 && v) {
            int x = 0, y = 0, z = 0;
            cellOf(*v, bodyToShape(*shape, attachPosition), x, y, z);
            if (v->getVoxel(x, y, z) != attachIndex) {
                enabled = false;
                return;
            }
            // Palette indices 1 to 8 have their own scale, kept as a byte: 51 becomes 0.2. For a
            // higher index emissiveScale stays as it was.
            if (attachIndex >= 1 && attachIndex <= 8)
                emissiveScale = float(v->emissiveScale[attachIndex - 1]) / 255.0f;
        } else if (shape->broken) {
            TTransform pose;
            getWorldTransform(pose);
            if (SoundManager* sounds = world.sound())
                sounds->builtIn().sparkBank.play(pose.position, 1.0f, 1.0f, true);
            // Besides putting the light out, this makes the spark play once, as the next update
            // returns at the top.
            enabled = false;
            return;
        } else {
            emissiveScale = shape->emissiveScale;
        }
    }

    CameraView camera;
    if (!world.cameraView(camera))
        return;
    TVec3 position;
    // Comes after the lamp was read, so the hum uses this frame's emissiveScale.
    const float v = humVolumeAt(world, camera.pose.position, position);
    if (v > 0.0f) {
        // A volume above 0 implies humLoop is set, because humVolumeAt returns 0 without one.
        humLoop->range = humRange;
        humLoop->play(position, v, true);
    }
}

float Light::humVolumeAt(const GameplayWorld& world, const TVec3& listener, TVec3& outPosition) const
{
    const SoundManager* sounds = world.sound();
    // A loop from before the level's sounds were unloaded is freed memory.
    if (!enabled || !humLoop || !sounds || sounds->scriptGeneration() != humGeneration)
        return 0.0f;
    // The hum dims with the lamp: humVolume 0.8 at emissiveScale 0.5 and ambience 1 gives 0.4. The
    // negated test below also turns NaN into silence.
    const float v = humVolume * emissiveScale * sounds->ambienceVolume();
    if (!(v > 0.0f))
        return 0.0f;
    TTransform pose;
    getWorldTransform(pose);
    // Written only once the volume is above 0, so callers must not read it after an earlier
    // return.
    outPosition = pose.position;
    // A plain cut-off: the volume is not faded with distance here.
    return length(outPosition - listener) < HumDistance ? v : 0.0f;
}

void Light::getWorldTransform(TTransform& out) const
{
    // transform is relative to the body of the nearest shape (findEmissiveAttachment made it so), and a
    // world pose for any other light: a light straight under a body was never made relative to it.
    const Shape* shape = getShape();
    const Body* body = shape ? shape->body() : nullptr;
    if (!body) {
        out = transform;
        return;
    }
    TTransform frame;
    body->getTransform(frame);
    // out becomes the body's pose times transform, computed on each call so that it needs no
    // refresh when the body moves.
    frame.multiply(out, transform);
}
