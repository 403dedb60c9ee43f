/*
 * Answers ray, sphere and closest-point queries on one piece of geometry, a voxel volume or a
 * convex, and also keeps its bounds, picks its sound set, and saves and loads it. Each query takes
 * its pose from worldTransform and tries the volume first, which needs a palette in the store,
 * then the convex, which needs the world's collision context. Distance, point and normal are
 * written only on a hit, and their pointers may be null. The shape owns both geometry objects, and
 * readPayload swaps them only once the new block is accepted.
 */
#include "voxel/Shape.h"

#include "core/data/StateStream.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "entity/EntityWorld.h"
#include "voxel/QueryFilter.h"
#include "collision/CollisionContext.h"
#include "collision/ConvexCastQuery.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexRayQuery.h"
#include "collision/ConvexRayResult.h"
#include "collision/ConvexShapeDesc.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// The sound set of each material kind: 0 wood, 1 masonry, 2 metal, 3 glass, 4 foliage, 5 plastic, 6 dirt.
// Kinds that make no sound of their own (none, the hard kinds, unphysical) use the wood set.
constexpr int SoundSetOfKind[g_materialKindCount] = {0, 3, 0, 1, 1, 2, 2, 1, 6, 4, 5, 0, 0, 0};

const PaletteStore& paletteStore(const Shape& shape)
{
    const PaletteStore* store = shape.voxelWorld().palettes();
    TASSERT(store);
    return *store;
}

// The volume's palette is in the store: a volume read from a file is checked against it, and one that
// names no palette has no material to test its voxels with.
bool hasPalette(const Shape& shape, const VoxelVolume& volume)
{
    return volume.paletteIndex >= 0 && volume.paletteIndex < paletteStore(shape).count();
}

const QueryFilter& filterOrDefault(const QueryFilter* filter)
{
    static const QueryFilter defaults{};
    return filter ? *filter : defaults;
}

} // namespace

Shape::Shape(EntityPlace place) : Entity(EntityShape, place) {}

Shape::~Shape()
{
    // The shape leaves the scene while its geometry still exists. The held bytes then go to 0, and
    // both geometry objects are deleted last.
    leaveScene();
    holdMade(heldVolumeBytes, 0);
    delete volume;
    delete convex;
}

void Shape::chargeVolume()
{
    // The amount follows from the volume's three sizes and is 0 without a volume. This has to run
    // after volume is replaced, as in readPayload, or the old amount stays charged.
    holdMade(heldVolumeBytes, volume ? VoxelVolume::heldBytes(volume->sizeX, volume->sizeY, volume->sizeZ) : 0);
}

Body* Shape::body() const
{
    // The type tag is what makes the cast valid; a parent of another type gives null, just like no
    // parent.
    return parent && parent->type == EntityBody ? static_cast<Body*>(parent) : nullptr;
}

void Shape::worldTransform(TTransform& out) const
{
    const Body* b = body();
    if (b)
        b->transform.multiply(out, localTransform);
    else
        out = localTransform;
}

void Shape::updateBounds(bool includePredicted)
{
    TAabb local;
    if (volume) {
        if (!volume->isEmpty())
            volume->localBounds(local);
    } else if (convex) {
        for (const ConvexVertex& v : convex->vertices)
            local.includePoint(v.point);
    }
    // Written as a negation so that a NaN bound also counts as no box. An empty volume or a shape
    // without geometry arrives here with the box as constructed and gets an empty world box with
    // no margin.
    if (!(local.min.x <= local.max.x)) {
        worldBounds = TAabb();
        return;
    }
    const Body* b = body();
    if (b) {
        TTransform pose;
        b->transform.multiply(pose, localTransform);
        local.transformed(worldBounds, pose);
        // The result is one box around both the present and the predicted place of a dynamic body.
        if (includePredicted && b->dynamic) {
            TAabb predicted;
            b->predictedTransform.multiply(pose, localTransform);
            local.transformed(predicted, pose);
            worldBounds.includeBox(predicted);
        }
    } else {
        worldBounds = local;
    }
    const TVec3 margin(boundsMargin, boundsMargin, boundsMargin);
    worldBounds.min -= margin;
    worldBounds.max += margin;
}

bool Shape::nearBounds(const TVec3& p, float margin) const
{
    // Each axis is tested alone, edges included, so the test is coarse: with margin 1, a point off
    // a corner by (1, 1, 1) passes at a distance of about 1.73.
    return p.x >= worldBounds.min.x - margin && p.y >= worldBounds.min.y - margin &&
           p.z >= worldBounds.min.z - margin && p.x <= worldBounds.max.x + margin &&
           p.y <= worldBounds.max.y + margin && p.z <= worldBounds.max.z + margin;
}

// Moves the ray into the shape's frame. The pose only turns and shifts, so distances come back
// unchanged and normals need just the rotation. The filter goes to the voxel query alone: its
// masks and reject lists are not tested here, and a convex ignores it and leaves outMaterial as it
// was.
bool Shape::raycast(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance,
                    TVec3* outNormal, const QueryFilter* filter, Material* outMaterial) const
{
    TTransform pose;
    worldTransform(pose);
    const TVec3 localOrigin = inverseTransformPoint(pose, origin);
    TVec3 localDirection;
    pose.rotation.inverseRotate(localDirection, direction);
    if (volume) {
        if (!hasPalette(*this, *volume))
            return false;
        float distance;
        TVec3 normal;
        if (!volume->segmentQuery(paletteStore(*this), localOrigin, localDirection, maxDistance, &distance, &normal,
                                  filterOrDefault(filter), outMaterial))
            return false;
        if (outDistance)
            *outDistance = distance;
        if (outNormal)
            *outNormal = rotated(pose.rotation, normal);
        return true;
    }
    const CollisionContext* context = voxelWorld().collision();
    // A convex without vertices can still be hit as a sphere when its radius is above 0; with
    // neither there is nothing to test.
    if (!convex || !context || (convex->vertices.empty() && convex->sphereRadius <= 0.0f))
        return false;
    ConvexShapeDesc hull;
    convex->describe(hull);
    ConvexRayQuery query;
    query.shape = &hull;
    query.origin = localOrigin;
    query.direction = localDirection;
    query.maxDistance = maxDistance;
    ConvexRayResult result;
    context->raycast(query, result);
    if ((result.flags & ConvexResultFlags::noHit) || !(result.flags & ConvexResultFlags::distanceValid))
        return false;
    // This comes before the range test, so a start inside is a hit at 0 whatever maxDistance is.
    // No surface is crossed there, so the reversed ray serves as the normal.
    if (result.distance < 0.0f || (result.flags & ConvexResultFlags::overlapping)) {
        // The ray starts inside the hull.
        if (outDistance)
            *outDistance = 0.0f;
        if (outNormal)
            *outNormal = -direction;
        return true;
    }
    if (result.distance > maxDistance)
        return false;
    if (outDistance)
        *outDistance = result.distance;
    if (outNormal)
        *outNormal = rotated(pose.rotation, result.normal);
    return true;
}

bool Shape::sphereCast(float radius, const TVec3& origin, const TVec3& direction, float maxDistance,
                       float* outDistance, TVec3* outPoint, TVec3* outNormal, const QueryFilter* filter,
                       Material* outMaterial) const
{
    TTransform pose;
    worldTransform(pose);
    if (volume) {
        if (!hasPalette(*this, *volume))
            return false;
        TVec3 localDirection;
        pose.rotation.inverseRotate(localDirection, direction);
        float distance;
        TVec3 point, normal;
        if (!volume->sphereSweep(paletteStore(*this), radius, inverseTransformPoint(pose, origin), localDirection, maxDistance,
                                 &distance, &point, &normal, filterOrDefault(filter), outMaterial))
            return false;
        if (outDistance)
            *outDistance = distance;
        if (outPoint)
            *outPoint = transformPoint(pose, point);
        if (outNormal)
            *outNormal = rotated(pose.rotation, normal);
        return true;
    }
    const CollisionContext* context = voxelWorld().collision();
    if (!convex || !context || (convex->vertices.empty() && convex->sphereRadius <= 0.0f))
        return false;
    // The swept sphere is shape A, in a frame at origin with the world's axes; the hull is B.
    ConvexShapeDesc sphere, hull;
    sphere.initSphere(radius);
    convex->describe(hull);
    ConvexCastQuery query;
    query.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::useMargin;
    query.a = &sphere;
    query.b = &hull;
    // The sphere sits at 0 of its frame, so the hull is shifted by -origin: a cast from (5, 0, 0)
    // sees a hull at (8, 0, 0) at (3, 0, 0). The direction goes in with world axes, unlike in
    // raycast.
    query.bInA.initPose(pose.position - origin, pose.rotation);
    query.direction = direction;
    query.maxDistance = maxDistance;
    ConvexQueryResult result;
    context->shapeCast(query, result);
    if ((result.flags & (ConvexResultFlags::noHit | ConvexResultFlags::beyondMargin)) ||
        !(result.flags & ConvexResultFlags::distanceValid))
        return false;
    // The sphere touches or overlaps the hull at the start; its centre is then given as the point.
    if (result.distance <= 0.0f) {
        if (outDistance)
            *outDistance = 0.0f;
        if (outPoint)
            *outPoint = origin;
        if (outNormal)
            *outNormal = -direction;
        return true;
    }
    if (result.distance > maxDistance || !(result.flags & ConvexResultFlags::pointsValid))
        return false;
    if (outDistance)
        *outDistance = result.distance;
    // pointB is in the hull's frame and needs the pose, while the normal already has world axes.
    // The normal is reversed because the hull is B here; closestPoint, where the hull is A, keeps
    // its sign.
    if (outPoint)
        *outPoint = transformPoint(pose, result.pointB);
    if (outNormal)
        *outNormal = -result.normal;
    return true;
}

// For a volume, outPoint is the centre of the voxel found, not a point on its surface, and the
// normal runs from that centre towards the query point. For a convex, both come from the distance
// query against the hull, and outMaterial is left as it was.
bool Shape::closestPoint(const TVec3& point, float maxDistance, float* outDistance, TVec3* outPoint,
                         TVec3* outNormal, const QueryFilter* filter, Material* outMaterial) const
{
    TTransform pose;
    worldTransform(pose);
    const TVec3 localPoint = inverseTransformPoint(pose, point);
    if (volume) {
        if (!hasPalette(*this, *volume))
            return false;
        Material material;
        float distance;
        TVec3 center;
        if (!volume->closestVoxel(paletteStore(*this), localPoint, maxDistance, &distance, &center,
                                  filterOrDefault(filter), &material))
            return false;
        if (outDistance)
            *outDistance = distance;
        if (outPoint)
            *outPoint = transformPoint(pose, center);
        if (outNormal)
            *outNormal = rotated(pose.rotation, normalize(localPoint - center));
        if (outMaterial)
            *outMaterial = material;
        return true;
    }
    const CollisionContext* context = voxelWorld().collision();
    if (!convex || !context || (convex->vertices.empty() && convex->sphereRadius <= 0.0f))
        return false;
    ConvexShapeDesc hull;
    // A default description serves as the point; bInA places it at localPoint in the hull's frame.
    const ConvexShapeDesc queryPoint;
    convex->describe(hull);
    ConvexPairQuery query;
    query.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration;
    query.a = &hull;
    query.b = &queryPoint;
    query.bInA.initTranslation(localPoint);
    ConvexQueryResult result;
    context->distance(query, result);
    if (!(result.flags & ConvexResultFlags::distanceValid) || !(result.flags & ConvexResultFlags::pointsValid))
        return false;
    // A penetration of, say, -0.3 is reported as 0. As the test below is strict, a maxDistance of
    // 0 finds nothing, even inside the hull.
    const float distance = result.distance > 0.0f ? result.distance : 0.0f;
    if (!(distance < maxDistance))
        return false;
    if (outDistance)
        *outDistance = distance;
    if (outPoint)
        *outPoint = transformPoint(pose, result.pointA);
    if (outNormal)
        *outNormal = rotated(pose.rotation, result.normal);
    return true;
}

int Shape::soundMaterial() const
{
    int kind = MaterialNone;
    if (volume) {
        if (hasPalette(*this, *volume))
            kind = volume->palette(paletteStore(*this))->materials[volume->dominantIndex].kind;
    } else if (convex) {
        kind = convex->material.kind;
    }
    // The range test guards the table lookup: kind 1 gives set 3, and a kind outside the table
    // gives 0. A volume whose palette is not in the store still has kind none here.
    return kind >= 0 && kind < g_materialKindCount ? SoundSetOfKind[kind] : 0;
}

void Shape::visitState(StateStream& stream)
{
    visitFields(stream);
}

// One list serves saving and loading, so its order is the stored order, the entity's fields first.
// A field added or moved here shifts everything after it in the data.
void Shape::visitFields(FieldStream& stream)
{
    Entity::visitFields(stream);
    stream.field(localTransform);
    stream.field(flags);
    stream.field(density);
    stream.field(strength);
    stream.field(textureTile);
    stream.field(textureOrigin);
    stream.field(textureWeight);
    stream.field(emissiveScale);
    stream.field(broken);
}

// Writes the fields, a byte naming the geometry, then the geometry's own block; readPayload takes
// them in the same order. If both kinds were set, only the volume would be written.
void Shape::writeState(BinaryWriter& writer)
{
    StateStream out(writer);
    visitState(out);
    if (volume) {
        writer.writeUint8(ShapeGeometryVoxels);
        volume->writeState(writer);
    } else if (convex) {
        writer.writeUint8(ShapeGeometryConvex);
        convex->writeState(writer);
    } else {
        writer.writeUint8(ShapeGeometryNone);
    }
}

void Shape::readState(BinaryReader& reader)
{
    // A refused geometry block leaves the stream somewhere inside it: nothing after it can be trusted.
    if (!readPayload(reader))
        reader.fail();
}

// Works like a transaction. The fields are read straight into the shape, so before is taken first
// to put them back, while geometry is read into new objects. A refusal deletes the new object and
// restores the fields, and the old geometry has not been touched. Values that can be mended are
// mended only after the last refusal.
bool Shape::readPayload(BinaryReader& reader)
{
    KeptState before(*this);
    StateStream in(reader);
    visitState(in);
    uint8_t kind = 0;
    reader.readUint8(kind);
    if (reader.failed()) {
        printText("Shape " + TString() + int(handle) + ": the data ends inside its fields\n");
        before.restore(*this);
        return false;
    }

    VoxelVolume* readVolume = nullptr;
    Convex* readConvex = nullptr;
    if (kind == ShapeGeometryVoxels) {
        readVolume = new VoxelVolume;
        const PaletteStore* store = voxelWorld().palettes();
        const int paletteCount = store ? store->count() : 0;
        if (!readVolume->readState(reader, paletteCount)) {
            delete readVolume;
            before.restore(*this);
            return false;
        }
        // Both limits stand inside the negation so that a NaN size is refused too.
        if (!(readVolume->voxelSize >= minVoxelSize && readVolume->voxelSize <= maxVoxelSize)) {
            printText("Shape " + TString() + int(handle) + ": voxel size " + readVolume->voxelSize +
                      " is outside " + minVoxelSize + " to " + maxVoxelSize + "\n");
            delete readVolume;
            before.restore(*this);
            return false;
        }
    } else if (kind == ShapeGeometryConvex) {
        // The render mesh is built by the scene's post-load step, so reading needs no GL context.
        readConvex = new Convex;
        if (!readConvex->readBlock(reader)) {
            delete readConvex;
            before.restore(*this);
            return false;
        }
    }

    if (!isFinite(localTransform)) {
        printText("Shape " + TString() + int(handle) + ": its local transform is not finite; the identity is used\n");
        localTransform = TTransform();
    }
    // NaN fails this test as well and becomes 1, since clamp could not bring it into range; -2
    // becomes 0, and a value too high becomes maxDensity.
    if (!(density >= 0.0f && density <= maxDensity)) {
        const float mended = std::isnan(density) ? 1.0f : std::clamp(density, 0.0f, maxDensity);
        printText("Shape " + TString() + int(handle) + ": density " + density + " is outside 0 to " + maxDensity +
                  "; " + mended + " is used\n");
        density = mended;
    }
    if (!std::isfinite(strength)) {
        printText("Shape " + TString() + int(handle) + ": strength " + strength + " is not finite; 1 is used\n");
        strength = 1.0f;
    }
    // No failing return lies beyond this point, so the old geometry can go. chargeVolume has to
    // follow the swap because it reads the sizes of the new volume.
    delete volume;
    delete convex;
    volume = readVolume;
    convex = readConvex;
    chargeVolume();
    return true;
}
