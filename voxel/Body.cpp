#include "voxel/Body.h"

#include "core/data/StateStream.h"
#include "core/geometry/MeshMassProperties.h"
#include "core/math/TMat3.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TWorkStop.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// Angular velocity change one impulse may give, rad/s.
constexpr float MaxAngularChange = 20.0f;
// Voxels weigh this many kg per m³ before the shape's and the kind's factors; hulls weigh VoxelDensity × 2.
constexpr float VoxelDensity = 500.0f;
constexpr float ConvexDensity = 1000.0f;
// A broken body counts as debris once every inverse principal moment is above this (it is that light).
constexpr float DebrisInverseInertia = 2.0f;
// Merging: how far the grids' boxes are grown, how far the eight test points sit from a voxel's centre
// (in voxels) and how close to whole voxels and to axis alignment the grids must be to test centres only.
constexpr float MergeBoxGrowth = 0.05f;
constexpr float MergeCornerOffset = 0.45f;
constexpr float AlignedAxisTolerance = 0.001f;
constexpr float AlignedOffsetTolerance = 0.01f;
constexpr uint8_t HoleMarker = 255;

TMat3 rotationMatrix(const TQuat& q)
{
    TMat3 m;
    mat3FromQuat(m, q);
    return m;
}

// R I Rᵀ: a tensor given in a frame turned by R, in the outer frame.
TMat3 rotateTensor(const TMat3& r, const TMat3& tensor)
{
    TMat3 turned, transposed, out;
    r.multiply(turned, tensor);
    r.transposed(transposed);
    turned.multiply(out, transposed);
    return out;
}

// Mass, centre and inertia about it of one collide shape in its own frame; false when it adds nothing.
bool shapeMass(const Shape& shape, const PaletteStore* store, float& mass, TVec3& center, TMat3& inertia)
{
    // A density below 0 or not a number has no meaningful mass; the voxel sums would even turn it into the
    // smallest mass they give (an inverse mass of 8.4 million).
    if (!(shape.density >= 0.0f) || !std::isfinite(shape.density))
        return false;
    if (shape.volume) {
        const VoxelVolume& volume = *shape.volume;
        if (!store || volume.paletteIndex < 0 || volume.paletteIndex >= store->count())
            return false;
        volume.massProperties(*volume.palette(*store), TTransform(), VoxelDensity * shape.density, center, &mass,
                              inertia);
        return mass != 0.0f && std::isfinite(mass);
    }
    if (!shape.convex)
        return false;
    // The flat-shaded hulls repeat each corner once per triangle that meets it: the mass step takes each
    // point once, so that a hull our own builder makes (up to three points per triangle) gets its mass.
    const Convex& convex = *shape.convex;
    const int count = convex.vertices.count();
    TArray<int> order;
    order.resize(count);
    for (int i = 0; i < count; i++) {
        const TVec3& p = convex.vertices[i].point;
        if (!isFinite(p))
            return false;
        order[i] = i;
    }
    const auto before = [&](int a, int b) {
        const TVec3& p = convex.vertices[a].point;
        const TVec3& q = convex.vertices[b].point;
        if (p.x != q.x)
            return p.x < q.x;
        if (p.y != q.y)
            return p.y < q.y;
        if (p.z != q.z)
            return p.z < q.z;
        return a < b;
    };
    std::sort(order.begin(), order.end(), before);
    TArray<int> merged;  // the index of each vertex's point in points
    merged.resize(count);
    int pointCount = 0;
    for (int k = 0; k < count; k++) {
        const TVec3& p = convex.vertices[order[k]].point;
        const bool same = k > 0 && p.x == convex.vertices[order[k - 1]].point.x &&
                          p.y == convex.vertices[order[k - 1]].point.y && p.z == convex.vertices[order[k - 1]].point.z;
        if (!same)
            pointCount++;
        merged[order[k]] = pointCount - 1;
    }
    if (pointCount > meshMassMaxVertices || convex.indices.count() / 3 > meshMassMaxTriangles) {
        printText("Convex shape of " + TString() + pointCount + " distinct points and " +
                  convex.indices.count() / 3 + " triangles is beyond the mass limits; it adds no mass\n");
        return false;
    }
    float points[3 * meshMassMaxVertices];
    for (int i = 0; i < count; i++) {
        const TVec3& p = convex.vertices[i].point;
        points[3 * merged[i]] = p.x;
        points[3 * merged[i] + 1] = p.y;
        points[3 * merged[i] + 2] = p.z;
    }
    TArray<int> indices;
    indices.resize(convex.indices.count());
    for (int i = 0; i < convex.indices.count(); i++) {
        const int index = convex.indices[i];
        indices[i] = index >= 0 && index < count ? merged[index] : -1;  // out of range: refused below
    }
    // A hull without volume has no centre: it would make the whole body NaN.
    return meshMassProperties(points, pointCount, indices.data(), indices.count(), ConvexDensity * shape.density,
                              center, mass, inertia) &&
           std::isfinite(mass) && mass > 0.0f;
}

int cellIndex(float coordinate, float voxelSize)
{
    return int(std::floor(coordinate / voxelSize));
}

// Index range of grid cells along one axis covering min..max, widened by one voxel, within 0..size − 1.
void indexRange(float min, float max, float voxelSize, int size, int& outLow, int& outHigh)
{
    const auto clampIndex = [size](int i) { return i < 0 ? 0 : i > size - 1 ? size - 1 : i; };
    outLow = clampIndex(clampIndex(cellIndex(min, voxelSize)) - 1);
    outHigh = clampIndex(clampIndex(cellIndex(max, voxelSize)) + 1);
}

bool nearWhole(float value, float tolerance)
{
    const float a = std::fabs(value);
    const float fraction = a - std::floor(a);
    return fraction <= tolerance || fraction >= 1.0f - tolerance;
}

bool nearAxis(float value)
{
    const float a = std::fabs(value);
    return a <= AlignedAxisTolerance || a >= 1.0f - AlignedAxisTolerance;
}

// p (in b's frame) lies in a non-empty cell of b.
bool coversPoint(const VoxelVolume& b, const TVec3& p)
{
    const int x = cellIndex(p.x, b.voxelSize), y = cellIndex(p.y, b.voxelSize), z = cellIndex(p.z, b.voxelSize);
    return b.getVoxel(x, y, z) != 0;
}

// Clears the voxels of a (placed at aPose) that b (at bPose) covers; returns how many, and the box of
// cells it looked at in outVisited.
int64_t clearCoveredVoxels(VoxelVolume& a, const TTransform& aPose, const VoxelVolume& b, const TTransform& bPose,
                           VoxelBox& outVisited, TWorkStop::Looks& looks)
{
    TTransform bInA;
    aPose.relativeTo(bInA, bPose);
    TAabb aBox, bBox, region;
    a.localBounds(aBox);
    b.localBounds(bBox);
    const TVec3 growth(MergeBoxGrowth, MergeBoxGrowth, MergeBoxGrowth);
    aBox.min -= growth;
    aBox.max += growth;
    bBox.min -= growth;
    bBox.max += growth;
    aabbOverlapBounds(aBox, region, bBox, bInA);
    if (!(region.min.x <= region.max.x && region.min.y <= region.max.y && region.min.z <= region.max.z))
        return 0;
    int low[3], high[3];
    indexRange(region.min.x, region.max.x, a.voxelSize, a.sizeX, low[0], high[0]);
    indexRange(region.min.y, region.max.y, a.voxelSize, a.sizeY, low[1], high[1]);
    indexRange(region.min.z, region.max.z, a.voxelSize, a.sizeZ, low[2], high[2]);

    // A's axes, one voxel long, and the first centre of the range, in b's frame.
    TVec3 step[3];
    const TVec3 unitAxes[3] = {g_axisX, g_axisY, g_axisZ};
    for (int i = 0; i < 3; i++)
        bInA.rotation.inverseRotate(step[i], unitAxes[i] * a.voxelSize);
    TVec3 first;
    const TVec3 firstCenter = TVec3(low[0] + 0.5f, low[1] + 0.5f, low[2] + 0.5f) * a.voxelSize;
    bInA.rotation.inverseRotate(first, firstCenter - bInA.position);

    TVec3 xAxis, yAxis;
    bInA.rotation.axis(xAxis, 0);
    bInA.rotation.axis(yAxis, 1);
    const bool aligned = nearAxis(xAxis.x) && nearAxis(yAxis.y) &&
                         nearWhole(bInA.position.x / b.voxelSize, AlignedOffsetTolerance) &&
                         nearWhole(bInA.position.y / b.voxelSize, AlignedOffsetTolerance) &&
                         nearWhole(bInA.position.z / b.voxelSize, AlignedOffsetTolerance);
    TVec3 corners[8];
    for (int c = 0; c < 8; c++) {
        corners[c] = step[0] * ((c & 1) ? MergeCornerOffset : -MergeCornerOffset) +
                     step[1] * ((c & 2) ? MergeCornerOffset : -MergeCornerOffset) +
                     step[2] * ((c & 4) ? MergeCornerOffset : -MergeCornerOffset);
    }

    for (int axis = 0; axis < 3; axis++) {
        outVisited.lo[axis] = low[axis];
        outVisited.hi[axis] = high[axis] + 1;
    }
    int64_t cleared = 0;
    for (int z = low[2]; z <= high[2]; z++) {
        for (int y = low[1]; y <= high[1]; y++) {
            if (looks.walked(high[0] - low[0] + 1))
                return cleared;
            const TVec3 rowStart = first + step[1] * float(y - low[1]) + step[2] * float(z - low[2]);
            uint8_t* row = a.voxels + int64_t(a.sizeX) * (y + int64_t(a.sizeY) * z);
            for (int x = low[0]; x <= high[0]; x++) {
                if (row[x] == 0)
                    continue;
                const TVec3 center = rowStart + step[0] * float(x - low[0]);
                bool covered = true;
                if (aligned) {
                    covered = coversPoint(b, center);
                } else {
                    for (int c = 0; c < 8 && covered; c++)
                        covered = coversPoint(b, center + corners[c]);
                }
                if (covered) {
                    row[x] = 0;
                    cleared++;
                }
            }
        }
    }
    return cleared;
}

} // namespace

Body::Body(EntityPlace place) : Entity(EntityBody, place) {}

void Body::refile()
{
    voxelWorld().bodyRefiled(*this);
}

void Body::applyImpulse(const TVec3& worldPoint, const TVec3& impulse, float maxVelocityChange, bool wakeUp)
{
    if (!dynamic)
        return;
    TQuat q;
    transform.rotation.multiply(q, massFrame.rotation);
    TVec3 center;
    getWorldCenterOfMass(center);
    TVec3 rl, jl, vl, wl;
    q.inverseRotate(rl, worldPoint - center);
    q.inverseRotate(jl, impulse);
    q.inverseRotate(vl, velocity);
    q.inverseRotate(wl, angularVelocity);

    TVec3 dv = jl * invMass;
    const TVec3 torque = cross(rl, jl);
    TVec3 dw(invInertia.x * torque.x, invInertia.y * torque.y, invInertia.z * torque.z);
    const float angular = length(dw);
    if (angular > MaxAngularChange)
        dw *= MaxAngularChange / angular;
    const float linear = length(dv);
    if (linear > maxVelocityChange)
        dv *= linear > 0.0f ? maxVelocityChange / linear : 0.0f;
    const TVec3 atPoint = dv + cross(dw, rl);
    const float pointChange = length(atPoint);
    const float s = pointChange > maxVelocityChange ? maxVelocityChange / pointChange : 1.0f;
    vl += dv * s;
    wl += dw * s;
    q.rotate(velocity, vl);
    q.rotate(angularVelocity, wl);
    if (wakeUp)
        wake();
}

void Body::getWorldCenterOfMass(TVec3& out) const
{
    if (!dynamic) {
        out = transform.position;
        return;
    }
    transform.rotation.rotate(out, massFrame.position);
    out += transform.position;
}

bool Body::isDebris() const
{
    if (!dynamic)
        return false;
    for (Entity* e = firstChild; e; e = e->nextSibling) {
        if (e->type == EntityShape && (static_cast<Shape*>(e)->flags & ShapeNotDebris))
            return false;
    }
    return true;
}

void Body::updateMass()
{
    TArray<Shape*, 16> shapes;
    getShapes(shapes);
    if (shapes.empty())
        dynamic = false;
    for (Shape* shape : shapes) {
        shape->flags &= ~uint32_t(dynamic ? ShapeStatic : ShapeDynamic);
        shape->flags |= dynamic ? ShapeDynamic : ShapeStatic;
    }

    bool debrisCandidate = false;
    if (dynamic) {
        const PaletteStore* store = voxelWorld().palettes();
        struct Part
        {
            float mass;
            TVec3 center;
            TMat3 inertia;
        };
        TArray<Part, 16> parts;
        float totalMass = 0.0f;
        TVec3 weighted;
        for (Shape* shape : shapes) {
            if (!(shape->flags & ShapeCollide))
                continue;
            if (shape->broken)
                debrisCandidate = true;
            Part part;
            if (!shapeMass(*shape, store, part.mass, part.center, part.inertia))
                continue;
            const TMat3 r = rotationMatrix(shape->localTransform.rotation);
            part.inertia = rotateTensor(r, part.inertia);
            part.center = shape->localTransform.position + r * part.center;
            totalMass += part.mass;
            weighted += part.center * part.mass;
            parts.append(part);
        }
        if (parts.empty() || !(totalMass > 0.0f) || !std::isfinite(totalMass)) {
            dynamic = false;
        } else {
            const TVec3 center = weighted * (1.0f / totalMass);
            TMat3 tensor;
            for (int i = 0; i < 9; i++)
                tensor.m[i] = 0.0f;
            for (const Part& part : parts) {
                tensor.add(part.inertia);
                // Parallel axes: m((d·d)E − d dᵀ).
                const TVec3 d = part.center - center;
                const float dd = dot(d, d);
                const float c[3] = {d.x, d.y, d.z};
                for (int row = 0; row < 3; row++) {
                    for (int column = 0; column < 3; column++)
                        tensor(row, column) += part.mass * ((row == column ? dd : 0.0f) - c[row] * c[column]);
                }
            }
            TMat3 eigenvectors;
            diagonalizeSymmetric3(tensor, eigenvectors, 1e-4f, 16);
            // The eigenvectors come as rows; the mass frame's matrix has them as columns, so that it turns
            // unit axis i onto principal axis i. A reflection is turned into a rotation by flipping one axis.
            TMat3 axes;
            eigenvectors.transposed(axes);
            if (axes.determinant() < 0.0f) {
                for (int row = 0; row < 3; row++)
                    axes(row, 2) = -axes(row, 2);
            }
            quatFromMat3(massFrame.rotation, axes);
            massFrame.position = center;
            invMass = 1.0f / totalMass;
            invInertia = TVec3(1.0f / tensor(0, 0), 1.0f / tensor(1, 1), 1.0f / tensor(2, 2));
        }
    }
    if (!dynamic) {
        invMass = 0.0f;
        invInertia = TVec3();
        massFrame = TTransform();
    }

    const bool debris = debrisCandidate && dynamic && invInertia.x > DebrisInverseInertia &&
                        invInertia.y > DebrisInverseInertia && invInertia.z > DebrisInverseInertia;
    for (Shape* shape : shapes) {
        shape->flags &= ~uint32_t(debris ? ShapeNotDebris : ShapeDebris);
        shape->flags |= debris ? ShapeDebris : ShapeNotDebris;
    }
}

void Body::updateBounds(bool includePredicted)
{
    bounds = TAabb();
    for (Entity* e = firstChild; e; e = e->nextSibling) {
        if (e->type != EntityShape)
            continue;
        Shape* shape = static_cast<Shape*>(e);
        shape->updateBounds(includePredicted);
        bounds.includeBox(shape->worldBounds);
    }
}

void Body::setDynamic(bool value)
{
    dynamic = value;
    if (value)
        wake();
}

void Body::wake()
{
    if (!dynamic)
        return;
    if (awakeCountdown.exchange(wakeCountdown, std::memory_order_relaxed) == 0)
        refile();
}

void Body::sleep()
{
    if (!dynamic)
        return;
    if (awakeCountdown.exchange(0, std::memory_order_relaxed) != 0)
        refile();
}

void Body::setTransform(const TTransform& value)
{
    const bool asleep = !isAwake();
    if (asleep)
        voxelWorld().sleepingBodyMoved(*this);
    transform = value;
    if (asleep)
        voxelWorld().sleepingBodyMoved(*this);
}

void Body::mergeVoxels(TWorkStop* stop)
{
    TWorkStop::Looks looks(stop);
    TArray<Shape*, 16> shapes;
    getShapes(shapes);
    for (Shape* shape : shapes)
        shape->updateBounds(false);
    // Each clear is followed by the island removal, as if over the whole grid; the search keeps what
    // lets a later one look only around the cells that clear took.
    TArray<VoxelVolume::IslandSearch, 16> searches;
    for (int i = 0; i < shapes.count(); i++)
        searches.append(VoxelVolume::IslandSearch());
    for (int j = 0; j < shapes.count(); j++) {
        const Shape* later = shapes[j];
        if (!later->volume)
            continue;
        for (int i = 0; i < j; i++) {
            Shape* earlier = shapes[i];
            if (!earlier->volume || earlier->volume->isEmpty() || later->volume->isEmpty())
                continue;
            const TAabb& a = earlier->worldBounds;
            const TAabb& b = later->worldBounds;
            if (a.max.x < b.min.x || a.max.y < b.min.y || a.max.z < b.min.z || b.max.x < a.min.x ||
                b.max.y < a.min.y || b.max.z < a.min.z)
                continue;
            TTransform earlierPose, laterPose;
            earlier->worldTransform(earlierPose);
            later->worldTransform(laterPose);
            VoxelBox visited;
            const int64_t cleared = clearCoveredVoxels(*earlier->volume, earlierPose, *later->volume, laterPose,
                                                       visited, looks);
            if (stop && stop->stopped())
                return;
            if (cleared > 0)
                earlier->volume->removeSmallIslandsAfterClear(searches[i], visited, cleared, stop);
            if (stop && stop->stopped())
                return;
        }
    }
    for (Shape* shape : shapes) {
        if (shape->volume)
            shape->volume->replaceIndex(HoleMarker, 0, stop);
    }
}

void Body::visitState(StateStream& stream)
{
    visitFields(stream);
}

void Body::visitFields(FieldStream& stream)
{
    Entity::visitFields(stream);
    stream.field(transform);
    stream.field(velocity);
    stream.field(angularVelocity);
    stream.field(dynamic);
    stream.fieldAs<uint8_t>(awakeCountdown);
    stream.fieldAs<bool>(driven);
}

void Body::readState(BinaryReader& reader)
{
    KeptState before(*this);
    StateStream in(reader);
    visitState(in);
    if (reader.failed()) {
        printText("Body " + TString() + int(handle) + ": the data ends inside its fields\n");
        before.restore(*this);
        return;
    }
    const TQuat& q = transform.rotation;
    const float turn = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!isFinite(transform.position) || !std::isfinite(turn) || !(turn > 0.0f)) {
        printText("Body " + TString() + int(handle) + ": its pose is not finite; it is put at the origin\n");
        transform = TTransform();
    }
    if (!isFinite(velocity) || !isFinite(angularVelocity)) {
        printText("Body " + TString() + int(handle) + ": its velocity is not finite; it is stopped\n");
        velocity = TVec3();
        angularVelocity = TVec3();
    }
}
