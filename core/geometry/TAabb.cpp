#include "core/geometry/TAabb.h"

#include "core/geometry/TRay.h"
#include "core/math/TTransform.h"

#include <cmath>

namespace {

// Grows past a face by one float epsilon, so that edge crossings found on a face still count as inside.
const float clipGrowth = 1.1920929e-7f;

// Corner numbers of the 12 box edges, in the order the clipping walks them.
const int boxEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

bool containsPoint(const TAabb& box, const TVec3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

TVec3 applyPose(const TTransform& pose, const TVec3& p)
{
    TVec3 turned;
    pose.rotation.rotate(turned, p);
    return turned + pose.position;
}

float clampFloat(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// At most the 8 corners and two crossings on each of the 12 edges.
const int maxClipPoints = 32;

// Bits of the faces of box that p lies beyond by more than tolerance.
int outsideFaces(const TAabb& box, const TVec3& p, float tolerance)
{
    return (p.x < box.min.x - tolerance ? 0x01 : 0) | (p.x > box.max.x + tolerance ? 0x02 : 0) |
           (p.y < box.min.y - tolerance ? 0x04 : 0) | (p.y > box.max.y + tolerance ? 0x08 : 0) |
           (p.z < box.min.z - tolerance ? 0x10 : 0) | (p.z > box.max.z + tolerance ? 0x20 : 0);
}

float largestMagnitude(const TVec3& p)
{
    const float x = std::fabs(p.x), y = std::fabs(p.y), z = std::fabs(p.z);
    const float xy = x > y ? x : y;
    return xy > z ? xy : z;
}

// The ray of TRay(to, from), built from ray = TRay(from, to) without a second root and division: every
// field is the exact negation (or the same value), so the slab tests give the same bits as a fresh ray.
TRay reversedRay(const TRay& ray, const TVec3& to)
{
    TRay out = ray;
    out.origin = to;
    out.direction = -ray.direction;
    out.inverseDirection.x = ray.direction.x != 0.0f ? -ray.inverseDirection.x : FLT_MAX;
    out.inverseDirection.y = ray.direction.y != 0.0f ? -ray.inverseDirection.y : FLT_MAX;
    out.inverseDirection.z = ray.direction.z != 0.0f ? -ray.inverseDirection.z : FLT_MAX;
    out.sign[0] = out.inverseDirection.x < 0.0f ? 1 : 0;
    out.sign[1] = out.inverseDirection.y < 0.0f ? 1 : 0;
    out.sign[2] = out.inverseDirection.z < 0.0f ? 1 : 0;
    return out;
}

// The points of clipBoxPoints, written to a fixed buffer so that the overlap bounds need no list. Runs
// per voxel pair pass in the physics step, so it skips what cannot give a point: an edge whose two ends
// lie beyond one face of the box (by far more than the rounding of a slab test) has no crossing, and
// both directions of an edge share one ray.
int clipPoints(const TAabb& box, const TAabb& other, const TTransform& otherPose, TVec3 out[maxClipPoints])
{
    int count = 0;
    TVec3 points[8];
    other.corners(points);
    bool inside[8];
    float scale = largestMagnitude(box.min) + largestMagnitude(box.max);
    for (int i = 0; i < 8; i++) {
        points[i] = applyPose(otherPose, points[i]);
        inside[i] = containsPoint(box, points[i]);
        if (inside[i])
            out[count++] = points[i];
        const float magnitude = largestMagnitude(points[i]);
        scale = scale > magnitude ? scale : magnitude;
    }

    const float tolerance = (1.0f + scale) * 1e-4f;
    int outside[8];
    int commonOutside = 0x3f;
    for (int i = 0; i < 8; i++) {
        outside[i] = outsideFaces(box, points[i], tolerance);
        commonOutside &= outside[i];
    }
    if (commonOutside)
        return count;

    const TVec3 growth(clipGrowth, clipGrowth, clipGrowth);
    const TAabb grown(box.min - growth, box.max + growth);
    // An edge that passes farther from the box's centre than the sphere around the grown box (with the
    // tolerance to spare, far more than the rounding of the test below) cannot cross it: a far box's
    // edges are passed over without building their rays. The crossings found are the same.
    const TVec3 centre = (grown.min + grown.max) * 0.5f;
    const TVec3 reach = (grown.max - grown.min) * 0.5f;
    const float radius = std::sqrt(dot(reach, reach)) + tolerance;
    const float radiusSquared = radius * radius;
    for (const int* edge : boxEdges) {
        const int first = edge[0], second = edge[1];
        if ((inside[first] && inside[second]) || (outside[first] & outside[second]))
            continue;
        const TVec3 along = points[second] - points[first];
        const TVec3 fromFirst = centre - points[first];
        const float alongSquared = dot(along, along);
        const float t = alongSquared > 0.0f ? clampFloat(dot(fromFirst, along) / alongSquared, 0.0f, 1.0f) : 0.0f;
        const TVec3 offset = fromFirst - along * t;
        if (dot(offset, offset) > radiusSquared)
            continue;
        const TRay forward(points[first], points[second]);
        // A zero-length edge points along +z from either end, which is no negation.
        const TVec3 delta = points[second] - points[first];
        const bool degenerate = !(dot(delta, delta) > 0.0f);
        float entry, exit;
        if (!inside[first] && forward.slabTest(grown, entry, exit) && entry < forward.length && exit > 0.0f)
            out[count++] = forward.origin + forward.direction * entry;
        if (!inside[second]) {
            const TRay backward =
                degenerate ? TRay(points[second], points[first]) : reversedRay(forward, points[second]);
            if (backward.slabTest(grown, entry, exit) && entry < backward.length && exit > 0.0f)
                out[count++] = backward.origin + backward.direction * entry;
        }
    }
    return count;
}

} // namespace

void TAabb::corners(TVec3 out[8]) const
{
    out[0] = TVec3(min.x, min.y, min.z);
    out[1] = TVec3(max.x, min.y, min.z);
    out[2] = TVec3(max.x, max.y, min.z);
    out[3] = TVec3(min.x, max.y, min.z);
    out[4] = TVec3(min.x, min.y, max.z);
    out[5] = TVec3(max.x, min.y, max.z);
    out[6] = TVec3(max.x, max.y, max.z);
    out[7] = TVec3(min.x, max.y, max.z);
}

void TAabb::transformed(TAabb& out, const TTransform& t) const
{
    TVec3 points[8];
    corners(points);
    TAabb bounds;
    for (const TVec3& p : points)
        bounds.includePoint(applyPose(t, p));
    out = bounds;
}

void TAabb::inverseTransformed(TAabb& out, const TTransform& t) const
{
    TVec3 points[8];
    corners(points);
    TAabb bounds;
    for (const TVec3& p : points) {
        TVec3 local;
        t.rotation.inverseRotate(local, p - t.position);
        bounds.includePoint(local);
    }
    out = bounds;
}

void TAabb::nearestSurfacePoint(TVec3& out, const TVec3& p) const
{
    const TVec3 clamped(clampFloat(p.x, min.x, max.x), clampFloat(p.y, min.y, max.y), clampFloat(p.z, min.z, max.z));
    if (clamped.x != p.x || clamped.y != p.y || clamped.z != p.z) {
        out = clamped;
        return;
    }
    // Inside: on each axis the move onto the nearer face, toward max when it is not farther.
    const float dx = p.x - min.x >= max.x - p.x ? max.x - p.x : min.x - p.x;
    const float dy = p.y - min.y >= max.y - p.y ? max.y - p.y : min.y - p.y;
    const float dz = p.z - min.z >= max.z - p.z ? max.z - p.z : min.z - p.z;
    const float ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
    out = p;
    if (ax < ay && ax < az)
        out.x += dx;
    else if (ay <= ax && ay < az)
        out.y += dy;
    else
        out.z += dz;
}

bool TAabb::rayOverlap(const TVec3& origin, const TVec3& delta, float* entry, float* exit) const
{
    const TRay ray(origin, origin + delta);
    float tmin, tmax;
    if (!ray.slabTest(*this, tmin, tmax))
        return false;
    if (entry)
        *entry = tmin;
    if (exit)
        *exit = tmax;
    return true;
}

void TAabb::clipBoxPoints(const TAabb& other, const TTransform& otherPose, TArray<TVec3>& out) const
{
    TVec3 points[maxClipPoints];
    const int count = clipPoints(*this, other, otherPose, points);
    for (int i = 0; i < count; i++)
        out.append(points[i]);
}

TAabb& aabbOverlapBounds(const TAabb& a, TAabb& out, const TAabb& b, const TTransform& bInA)
{
    TTransform aInB;
    bInA.inverse(aInB);
    TVec3 points[maxClipPoints];
    int count = clipPoints(b, a, aInB, points);
    out = TAabb();
    for (int i = 0; i < count; i++)
        out.includePoint(applyPose(bInA, points[i]));
    count = clipPoints(a, b, bInA, points);
    for (int i = 0; i < count; i++)
        out.includePoint(points[i]);
    return out;
}
