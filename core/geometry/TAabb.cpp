#include "core/geometry/TAabb.h"

#include "core/geometry/TRay.h"
#include "core/math/TTransform.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// Grows past a face by one float epsilon, so that edge crossings found on a face still count as inside.
const float clipGrowth = 1.1920929e-7f;

// Corner numbers of the 12 box edges, in the order the clipping walks them.
const int boxEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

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

float largestMagnitude(const TVec3& p)
{
    const float x = std::fabs(p.x), y = std::fabs(p.y), z = std::fabs(p.z);
    const float xy = x > y ? x : y;
    return xy > z ? xy : z;
}

// Directed edges whose slab tests run together, four to a vector.
struct EdgeBatch
{
    alignas(16) float fromX[4], fromY[4], fromZ[4];
    alignas(16) float toX[4], toY[4], toZ[4];
    int count = 0;
};

// Per lane: mask ? whenSet : otherwise.
__m128 laneSelect(__m128 mask, __m128 whenSet, __m128 otherwise)
{
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}

// For each lane, the entry point of TRay(from, to) into box when its slab test meets the box with the
// entry before the segment's end and the exit after its start: the same operations in the same order as
// the scalar ray and slab test, one edge to a lane, so the points are the same bits. Appends the points
// in lane order.
int clipEdgeBatch(const EdgeBatch& batch, const TAabb& box, TVec3* out)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 huge = _mm_set1_ps(FLT_MAX);
    const __m128 fromX = _mm_load_ps(batch.fromX), fromY = _mm_load_ps(batch.fromY), fromZ = _mm_load_ps(batch.fromZ);
    const __m128 dx = _mm_sub_ps(_mm_load_ps(batch.toX), fromX);
    const __m128 dy = _mm_sub_ps(_mm_load_ps(batch.toY), fromY);
    const __m128 dz = _mm_sub_ps(_mm_load_ps(batch.toZ), fromZ);
    const __m128 lengthOfDelta =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    // A zero-length edge runs along +z.
    const __m128 hasLength = _mm_cmpgt_ps(lengthOfDelta, zero);
    const __m128 scale = _mm_div_ps(one, lengthOfDelta);
    const __m128 dirX = _mm_and_ps(hasLength, _mm_mul_ps(dx, scale));
    const __m128 dirY = _mm_and_ps(hasLength, _mm_mul_ps(dy, scale));
    const __m128 dirZ = laneSelect(hasLength, _mm_mul_ps(dz, scale), one);
    const __m128 invX = laneSelect(_mm_cmpneq_ps(dirX, zero), _mm_div_ps(one, dirX), huge);
    const __m128 invY = laneSelect(_mm_cmpneq_ps(dirY, zero), _mm_div_ps(one, dirY), huge);
    const __m128 invZ = laneSelect(_mm_cmpneq_ps(dirZ, zero), _mm_div_ps(one, dirZ), huge);
    const __m128 rayLength = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dirX), _mm_mul_ps(dy, dirY)), _mm_mul_ps(dz, dirZ));

    auto slab = [&](__m128 inverse, __m128 origin, float low, float high, __m128& near, __m128& far) {
        const __m128 negative = _mm_cmplt_ps(inverse, zero);
        const __m128 lowV = _mm_set1_ps(low), highV = _mm_set1_ps(high);
        near = _mm_mul_ps(_mm_sub_ps(laneSelect(negative, highV, lowV), origin), inverse);
        far = _mm_mul_ps(_mm_sub_ps(laneSelect(negative, lowV, highV), origin), inverse);
    };
    __m128 tmin, tmax, nearY, farY, nearZ, farZ;
    slab(invX, fromX, box.min.x, box.max.x, tmin, tmax);
    slab(invY, fromY, box.min.y, box.max.y, nearY, farY);
    __m128 miss = _mm_or_ps(_mm_cmpgt_ps(tmin, farY), _mm_cmpgt_ps(nearY, tmax));
    tmin = laneSelect(_mm_cmpgt_ps(nearY, tmin), nearY, tmin);
    tmax = laneSelect(_mm_cmplt_ps(farY, tmax), farY, tmax);
    slab(invZ, fromZ, box.min.z, box.max.z, nearZ, farZ);
    miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmpgt_ps(tmin, farZ), _mm_cmpgt_ps(nearZ, tmax)));
    tmin = laneSelect(_mm_cmpgt_ps(nearZ, tmin), nearZ, tmin);
    tmax = laneSelect(_mm_cmplt_ps(farZ, tmax), farZ, tmax);
    const __m128 hit = _mm_andnot_ps(miss, _mm_and_ps(_mm_cmplt_ps(tmin, rayLength), _mm_cmpgt_ps(tmax, zero)));
    const int hits = _mm_movemask_ps(hit) & ((1 << batch.count) - 1);
    if (!hits)
        return 0;
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, _mm_add_ps(fromX, _mm_mul_ps(dirX, tmin)));
    _mm_store_ps(y, _mm_add_ps(fromY, _mm_mul_ps(dirY, tmin)));
    _mm_store_ps(z, _mm_add_ps(fromZ, _mm_mul_ps(dirZ, tmin)));
    int count = 0;
    for (int lane = 0; lane < batch.count; lane++) {
        if (hits & (1 << lane))
            out[count++] = TVec3(x[lane], y[lane], z[lane]);
    }
    return count;
}

// Four points of a box at once, one coordinate per vector, each lane computing what applyPose gives.
struct CornerBatch
{
    __m128 x, y, z;
};

// The four lanes' points, in lane order.
void storeCorners(const CornerBatch& p, TVec3 out[4])
{
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, p.x);
    _mm_store_ps(y, p.y);
    _mm_store_ps(z, p.z);
    for (int lane = 0; lane < 4; lane++)
        out[lane] = TVec3(x[lane], y[lane], z[lane]);
}

// Corners first to first + 3 (first 0 or 4) of box, in the order of TAabb::corners.
CornerBatch boxCorners(const TAabb& box, int first)
{
    return CornerBatch{_mm_setr_ps(box.min.x, box.max.x, box.max.x, box.min.x),
                       _mm_setr_ps(box.min.y, box.min.y, box.max.y, box.max.y),
                       _mm_set1_ps(first == 0 ? box.min.z : box.max.z)};
}

// The points of p turned by q: the rotation's operations in the same order as TQuat::rotate, so the lanes
// are the scalar points' bits.
CornerBatch turnCorners(const CornerBatch& p, const TQuat& q)
{
    const __m128 x = p.x, y = p.y, z = p.z;
    const __m128 ux = _mm_set1_ps(q.x), uy = _mm_set1_ps(q.y), uz = _mm_set1_ps(q.z);
    const __m128 a = _mm_set1_ps(2.0f * q.w);
    const __m128 b = _mm_set1_ps(2.0f * q.w * q.w - 1.0f);
    const __m128 crossX = _mm_sub_ps(_mm_mul_ps(uy, z), _mm_mul_ps(uz, y));
    const __m128 crossY = _mm_sub_ps(_mm_mul_ps(uz, x), _mm_mul_ps(ux, z));
    const __m128 crossZ = _mm_sub_ps(_mm_mul_ps(ux, y), _mm_mul_ps(uy, x));
    const __m128 d = _mm_mul_ps(_mm_set1_ps(2.0f),
                                _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, x), _mm_mul_ps(uy, y)), _mm_mul_ps(uz, z)));
    auto turn = [&](__m128 c, __m128 v, __m128 u) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, v)), _mm_mul_ps(d, u));
    };
    return CornerBatch{turn(crossX, x, ux), turn(crossY, y, uy), turn(crossZ, z, uz)};
}

// Corners first to first + 3 (first 0 or 4) of box carried through pose: turned, then moved, as applyPose.
CornerBatch placeCorners(const TAabb& box, const TTransform& pose, int first)
{
    const CornerBatch turned = turnCorners(boxCorners(box, first), pose.rotation);
    return CornerBatch{_mm_add_ps(turned.x, _mm_set1_ps(pose.position.x)),
                       _mm_add_ps(turned.y, _mm_set1_ps(pose.position.y)),
                       _mm_add_ps(turned.z, _mm_set1_ps(pose.position.z))};
}

// The lowest and the highest of v's lanes.
float lowestLane(__m128 v)
{
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2))));
}

float highestLane(__m128 v)
{
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2))));
}

// What includePoint leaves in min from the empty box after the lanes of first and then those of second:
// the lowest value that is not a NaN (FLT_MAX when none is lower), and of equal values (+0 and -0) the
// earliest. minps(later, earlier) keeps the earlier unless the later is lower, so neighbours are joined
// pairwise, earlier groups always on that side, once each lane that is a NaN has given way to FLT_MAX.
float lowestInOrder(__m128 first, __m128 second)
{
    auto joinLanes = [](__m128 v) {
        v = _mm_min_ps(v, _mm_set1_ps(FLT_MAX));
        const __m128 pairs = _mm_min_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)), v);
        return _mm_min_ss(_mm_movehl_ps(pairs, pairs), pairs);
    };
    return _mm_cvtss_f32(_mm_min_ss(joinLanes(second), joinLanes(first)));
}

// The same for max, with maxps and -FLT_MAX.
float highestInOrder(__m128 first, __m128 second)
{
    auto joinLanes = [](__m128 v) {
        v = _mm_max_ps(v, _mm_set1_ps(-FLT_MAX));
        const __m128 pairs = _mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)), v);
        return _mm_max_ss(_mm_movehl_ps(pairs, pairs), pairs);
    };
    return _mm_cvtss_f32(_mm_max_ss(joinLanes(second), joinLanes(first)));
}

// Bounds of the points of the two batches in the lanes their masks select; the empty box when none. For
// finite points only: the bounds are the same values as those grown point by point, but of a +0 and a -0
// either may be kept.
TAabb batchBounds(const CornerBatch p[2], const __m128 masks[2])
{
    const __m128 highest = _mm_set1_ps(FLT_MAX), lowest = _mm_set1_ps(-FLT_MAX);
    auto low = [&](__m128 first, __m128 second) {
        return lowestLane(_mm_min_ps(laneSelect(masks[0], first, highest), laneSelect(masks[1], second, highest)));
    };
    auto high = [&](__m128 first, __m128 second) {
        return highestLane(_mm_max_ps(laneSelect(masks[0], first, lowest), laneSelect(masks[1], second, lowest)));
    };
    return TAabb(TVec3(low(p[0].x, p[1].x), low(p[0].y, p[1].y), low(p[0].z, p[1].z)),
                 TVec3(high(p[0].x, p[1].x), high(p[0].y, p[1].y), high(p[0].z, p[1].z)));
}

// Lanes of the points within [low, high] on every axis (false for a coordinate that is not a number).
__m128 within(const CornerBatch& p, const TVec3& low, const TVec3& high)
{
    const __m128 inX = _mm_and_ps(_mm_cmpge_ps(p.x, _mm_set1_ps(low.x)), _mm_cmple_ps(p.x, _mm_set1_ps(high.x)));
    const __m128 inY = _mm_and_ps(_mm_cmpge_ps(p.y, _mm_set1_ps(low.y)), _mm_cmple_ps(p.y, _mm_set1_ps(high.y)));
    const __m128 inZ = _mm_and_ps(_mm_cmpge_ps(p.z, _mm_set1_ps(low.z)), _mm_cmple_ps(p.z, _mm_set1_ps(high.z)));
    return _mm_and_ps(inX, _mm_and_ps(inY, inZ));
}

// largestMagnitude of each lane's point: maxps(a, b) is a > b ? a : b, as the scalar form.
__m128 largestMagnitudes(const CornerBatch& p)
{
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 x = _mm_and_ps(p.x, noSign), y = _mm_and_ps(p.y, noSign), z = _mm_and_ps(p.z, noSign);
    return _mm_max_ps(_mm_max_ps(x, y), z);
}

// Bits of the faces of [low, high] that each lane's point lies beyond.
__m128i outsideFaceBits(const CornerBatch& p, const TVec3& low, const TVec3& high)
{
    auto bit = [](__m128 mask, int value) { return _mm_and_si128(_mm_castps_si128(mask), _mm_set1_epi32(value)); };
    const __m128i xs = _mm_or_si128(bit(_mm_cmplt_ps(p.x, _mm_set1_ps(low.x)), 0x01),
                                    bit(_mm_cmpgt_ps(p.x, _mm_set1_ps(high.x)), 0x02));
    const __m128i ys = _mm_or_si128(bit(_mm_cmplt_ps(p.y, _mm_set1_ps(low.y)), 0x04),
                                    bit(_mm_cmpgt_ps(p.y, _mm_set1_ps(high.y)), 0x08));
    const __m128i zs = _mm_or_si128(bit(_mm_cmplt_ps(p.z, _mm_set1_ps(low.z)), 0x10),
                                    bit(_mm_cmpgt_ps(p.z, _mm_set1_ps(high.z)), 0x20));
    return _mm_or_si128(xs, _mm_or_si128(ys, zs));
}

// The points of clipBoxPoints, written to a fixed buffer so that the overlap bounds need no list. Runs
// per voxel pair pass in the physics step, so it skips what cannot give a point: an edge whose two ends
// lie beyond one face of the box (by far more than the rounding of a slab test) has no crossing. The
// corners are placed four at a time, and the edges left are traced from each end outside the box, four
// rays at a time.
int clipPoints(const TAabb& box, const TAabb& other, const TTransform& otherPose, TVec3 out[maxClipPoints])
{
    const CornerBatch batches[2] = {placeCorners(other, otherPose, 0), placeCorners(other, otherPose, 4)};
    TVec3 points[8];
    alignas(16) float magnitudes[8];
    int insideMask = 0;
    for (int half = 0; half < 2; half++) {
        storeCorners(batches[half], points + 4 * half);
        _mm_store_ps(magnitudes + 4 * half, largestMagnitudes(batches[half]));
        insideMask |= _mm_movemask_ps(within(batches[half], box.min, box.max)) << (4 * half);
    }
    int count = 0;
    bool inside[8];
    // Folded in corner order, as the scalar loop did, so that a coordinate that is not a number gives
    // the same scale.
    float scale = largestMagnitude(box.min) + largestMagnitude(box.max);
    for (int i = 0; i < 8; i++) {
        inside[i] = (insideMask >> i) & 1;
        if (inside[i])
            out[count++] = points[i];
        scale = scale > magnitudes[i] ? scale : magnitudes[i];
    }

    const float tolerance = (1.0f + scale) * 1e-4f;
    const TVec3 spare(tolerance, tolerance, tolerance);
    alignas(16) int outside[8];
    for (int half = 0; half < 2; half++)
        _mm_store_si128(reinterpret_cast<__m128i*>(outside + 4 * half),
                        outsideFaceBits(batches[half], box.min - spare, box.max + spare));
    int commonOutside = 0x3f;
    for (int i = 0; i < 8; i++)
        commonOutside &= outside[i];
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
    EdgeBatch batch;
    auto add = [&](const TVec3& from, const TVec3& to) {
        const int lane = batch.count++;
        batch.fromX[lane] = from.x;
        batch.fromY[lane] = from.y;
        batch.fromZ[lane] = from.z;
        batch.toX[lane] = to.x;
        batch.toY[lane] = to.y;
        batch.toZ[lane] = to.z;
        if (batch.count == 4) {
            count += clipEdgeBatch(batch, grown, out + count);
            batch.count = 0;
        }
    };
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
        if (!inside[first])
            add(points[first], points[second]);
        if (!inside[second])
            add(points[second], points[first]);
    }
    if (batch.count > 0) {
        // The unused lanes repeat the first; their results are not read.
        for (int lane = batch.count; lane < 4; lane++) {
            batch.fromX[lane] = batch.fromX[0];
            batch.fromY[lane] = batch.fromY[0];
            batch.fromZ[lane] = batch.fromZ[0];
            batch.toX[lane] = batch.toX[0];
            batch.toY[lane] = batch.toY[0];
            batch.toZ[lane] = batch.toZ[0];
        }
        count += clipEdgeBatch(batch, grown, out + count);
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
    // The corners placed four at a time with the scalar operations; the bounds those includePoint grows
    // corner by corner.
    const CornerBatch first = placeCorners(*this, t, 0), second = placeCorners(*this, t, 4);
    out = TAabb(TVec3(lowestInOrder(first.x, second.x), lowestInOrder(first.y, second.y),
                      lowestInOrder(first.z, second.z)),
                TVec3(highestInOrder(first.x, second.x), highestInOrder(first.y, second.y),
                      highestInOrder(first.z, second.z)));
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

void TAabbOverlapBracket::include(const TAabbOverlapBracket& other)
{
    outer.includeBox(other.outer);
    inner.includeBox(other.inner);
    overlaps = overlaps || other.overlaps;
    nearCornersOfB |= other.nearCornersOfB;
    nearCornersOfA |= other.nearCornersOfA;
}

namespace {

// Coordinates the bracket accepts: far beyond any world, small enough that its rounding room stays sound.
const float bracketReach = 1e6f;

// Finite, within reach and of some size on every axis (a flat box's edges have no direction). The six
// coordinates are compared four at a time: min.x to max.x, then min.z to max.z.
bool isBracketBox(const TAabb& box)
{
    static_assert(sizeof(TAabb) == 6 * sizeof(float));
    float ends[6];
    std::memcpy(ends, &box, sizeof(ends));
    const __m128 low = _mm_loadu_ps(ends), high = _mm_loadu_ps(ends + 2);
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 reach = _mm_set1_ps(bracketReach);
    const __m128 within = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(low, noSign), reach),
                                     _mm_cmplt_ps(_mm_and_ps(high, noSign), reach));
    // (min.x, min.y, min.z) against (max.x, max.y, max.z); the fourth lane is not read.
    const __m128 sized = _mm_cmplt_ps(low, _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 1)));
    return _mm_movemask_ps(within) == 0xf && (_mm_movemask_ps(sized) & 7) == 7;
}

// The bracket's room: far more than the clipping's rounding, which grows with the coordinates.
float bracketRoom(const TAabb& a, const TAabb& b, const TTransform& bInA)
{
    const float scale = 1.0f + largestMagnitude(a.min) + largestMagnitude(a.max) + largestMagnitude(b.min) +
                        largestMagnitude(b.max) + 2.0f * largestMagnitude(bInA.position);
    return scale * 1e-4f;
}

// No point of box lies farther from its frame's origin.
float farthestReach(const TAabb& box)
{
    using namespace aabbDetail;
    return length(TVec3(higher(std::fabs(box.min.x), std::fabs(box.max.x)),
                        higher(std::fabs(box.min.y), std::fabs(box.max.y)),
                        higher(std::fabs(box.min.z), std::fabs(box.max.z))));
}

bool isBracketPose(const TTransform& pose)
{
    const TVec3& p = pose.position;
    const TQuat& q = pose.rotation;
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A turn this close to a unit moves points there and back by far less than the bracket's room.
    return std::fabs(p.x) < bracketReach && std::fabs(p.y) < bracketReach && std::fabs(p.z) < bracketReach &&
           std::fabs(norm - 1.0f) <= 1e-6f;
}

// Whether the clipping certainly finds a point within 4.1 room of corner p, which lies near box's faces
// (in box's frame): when p lies within 2 room of one face's plane and 8 room inside the box on the other
// two axes, and one of its edges (unit direction towards its neighbour, and length) runs at least 16 room
// into the box across that face, at least half along its normal. Then p is inside the box, or that edge's
// test from p enters the grown box at a distance below 4.1 room, well within the other slabs.
bool crossesNear(const TAabb& box, const TVec3& p, const TVec3 towards[3], const float lengths[3], float room)
{
    const float* low = &box.min.x;
    const float* high = &box.max.x;
    const float* at = &p.x;
    int faceAxis = -1;
    bool atHigh = false;
    for (int axis = 0; axis < 3; axis++) {
        if (!(high[axis] - low[axis] > 16.0f * room))
            return false;
        if (at[axis] >= low[axis] + 8.0f * room && at[axis] <= high[axis] - 8.0f * room)
            continue;
        if (faceAxis >= 0)
            return false;
        faceAxis = axis;
        if (std::fabs(at[axis] - high[axis]) <= 2.0f * room)
            atHigh = true;
        else if (!(std::fabs(at[axis] - low[axis]) <= 2.0f * room))
            return false;
    }
    if (faceAxis < 0)
        return false;
    for (int k = 0; k < 3; k++) {
        const float inward = (&towards[k].x)[faceAxis] * (atHigh ? -1.0f : 1.0f);
        if (inward >= 0.5f && lengths[k] >= 16.0f * room)
            return true;
    }
    return false;
}

// The part within limit of the bounds of the segment from p along direction for length.
TAabb segmentWithin(const TVec3& p, const TVec3& direction, float length, const TAabb& limit)
{
    TAabb segment(p, p);
    segment.includePoint(p + direction * length);
    using namespace aabbDetail;
    return TAabb(TVec3(higher(segment.min.x, limit.min.x), higher(segment.min.y, limit.min.y),
                       higher(segment.min.z, limit.min.z)),
                 TVec3(lower(segment.max.x, limit.max.x), lower(segment.max.y, limit.max.y),
                       lower(segment.max.z, limit.max.z)));
}

// Bits of other's corners, placed by pose as the clipping places them, that lie outside box but within
// the clipping's growth of it: the only corners from which the clipping's edge tests can meet the grown box
// behind the corner. From a corner outside the grown box on some axis, that slab's entry distance is above
// zero (or its exit below, a miss), so a crossing found lies ahead of the corner, on the edge.
// Only the halves of the corners that hold one of candidates are placed; the bits of others may be set.
int cornersInGrowth(const TAabb& box, const TAabb& other, const TTransform& pose, int candidates)
{
    const TVec3 growth(clipGrowth, clipGrowth, clipGrowth);
    const TVec3 grownMin = box.min - growth, grownMax = box.max + growth;
    int bits = 0;
    for (int half = 0; half < 2; half++) {
        if (!((candidates >> (4 * half)) & 0xf))
            continue;
        const CornerBatch p = placeCorners(other, pose, 4 * half);
        const __m128 band = _mm_andnot_ps(within(p, box.min, box.max), within(p, grownMin, grownMax));
        bits |= _mm_movemask_ps(band) << (4 * half);
    }
    return bits;
}

} // namespace

// The clipping's points are corners of one box inside the other and crossings of one box's edges with
// the other grown box, so they lie within both boxes but for rounding: below 3e-5 of the scale of the
// coordinates (a few hundred float roundings, and a turn a unit to within 1e-6), where the bracket allows
// 1e-4, its room. The corners placed here by the rotation's matrix differ from the clipping's by that
// rounding alone, and one that lies near a face within the room is taken as either inside or outside.
// The one exception is a corner outside a box but within its growth: the clipping starts an edge test
// there that may cross the grown box behind the corner, on the line of the edge beyond it, so for such
// corners the outer box takes in those lines as far as they can run. Which corners those are depends on
// the last bits of their places, so they are placed as the clipping places them, and only near corners.
bool aabbOverlapBracket(const TAabb& a, const TAabb& b, const TTransform& bInA, TAabbOverlapBracket& out)
{
    if (!isBracketBox(a) || !isBracketBox(b) || !isBracketPose(bInA))
        return false;
    const float room = bracketRoom(a, b, bInA);
    const TVec3 spare(room, room, room);
    // The rotation is linear in what it turns: its matrix's columns, b's axes in a's frame, the three unit
    // vectors turned side by side.
    TVec3 axes[3];
    {
        const CornerBatch units{_mm_setr_ps(1, 0, 0, 0), _mm_setr_ps(0, 1, 0, 0), _mm_setr_ps(0, 0, 1, 0)};
        TVec3 turned[4];
        storeCorners(turnCorners(units, bInA.rotation), turned);
        for (int k = 0; k < 3; k++)
            axes[k] = turned[k];
    }
    // Longer than any edge line within either box.
    const float reach = length(a.max - a.min) + length(b.max - b.min) + 4.0f * room;

    // Where each corner lies, a bit per corner: inside the box less the room, whatever the rounding; or
    // else near, within the box grown by the clipping's growth and the room, where the clipping may take
    // it as either; or else outside the grown box, whatever the rounding. Most corners are inside or
    // outside: their bounds are taken lane by lane, and only near corners are visited one by one.
    const TVec3 margin(room, room, room);
    const float nearReach = clipGrowth + room;
    const TVec3 grownBy(nearReach, nearReach, nearReach);
    auto sortCorners = [&](const CornerBatch p[2], const TAabb& box, __m128 insideMasks[2], int& insideBits,
                           int& nearBits) {
        for (int half = 0; half < 2; half++) {
            insideMasks[half] = within(p[half], box.min + margin, box.max - margin);
            insideBits |= _mm_movemask_ps(insideMasks[half]) << (4 * half);
            nearBits |= _mm_movemask_ps(within(p[half], box.min - grownBy, box.max + grownBy)) << (4 * half);
        }
    };
    CornerBatch placed[2];
    for (int half = 0; half < 2; half++) {
        // The same sums in the same order as axes[0] * c.x + axes[1] * c.y + axes[2] * c.z + position.
        const CornerBatch c = boxCorners(b, 4 * half);
        auto place = [&](float u, float v, float w, float position) {
            return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(u), c.x), _mm_mul_ps(_mm_set1_ps(v), c.y)),
                                         _mm_mul_ps(_mm_set1_ps(w), c.z)),
                              _mm_set1_ps(position));
        };
        placed[half] = CornerBatch{place(axes[0].x, axes[1].x, axes[2].x, bInA.position.x),
                                   place(axes[0].y, axes[1].y, axes[2].y, bInA.position.y),
                                   place(axes[0].z, axes[1].z, axes[2].z, bInA.position.z)};
    }
    __m128 insideAMasks[2];
    int insideA = 0, nearA = 0;
    sortCorners(placed, a, insideAMasks, insideA, nearA);
    const __m128 allLanes = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 everyCorner[2] = {allLanes, allLanes};
    const TAabb placedB = batchBounds(placed, everyCorner);
    // Mostly all of b's corners lie inside a or none does.
    TAabb inside = insideA == 0xff ? placedB : (insideA ? batchBounds(placed, insideAMasks) : TAabb());
    const TAabb placedWithin(placedB.min - spare, placedB.max + spare);
    const TAabb aWithin(a.min - spare, a.max + spare);

    TAabb lines, crossed;
    const float lengthsA[3] = {a.max.x - a.min.x, a.max.y - a.min.y, a.max.z - a.min.z};
    const float lengthsB[3] = {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z};
    // b's near corners in a: along each of a corner's three edges, away from the neighbour that ends it.
    TVec3 corners[8];
    out.nearCornersOfB = nearA & ~insideA;
    if (const int nearOnly = out.nearCornersOfB) {
        TVec3 points[8];
        storeCorners(placed[0], points);
        storeCorners(placed[1], points + 4);
        b.corners(corners);
        const int inGrowth = cornersInGrowth(a, b, bInA, nearOnly);
        for (int i = 0; i < 8; i++) {
            if (!((nearOnly >> i) & 1))
                continue;
            const bool atMax[3] = {corners[i].x == b.max.x, corners[i].y == b.max.y, corners[i].z == b.max.z};
            TVec3 towards[3];
            for (int k = 0; k < 3; k++) {
                towards[k] = atMax[k] ? -axes[k] : axes[k];
                if ((inGrowth >> i) & 1)
                    lines.includeBox(segmentWithin(points[i], -towards[k], reach, aWithin));
            }
            if (crossesNear(a, points[i], towards, lengthsB, room))
                crossed.includePoint(points[i]);
        }
    }
    // a's corners in b, turned back by the transpose: the clipping moves the points it finds there back
    // into a's frame, where a's edges run along the axes.
    CornerBatch cornersInB[2];
    for (int half = 0; half < 2; half++) {
        // The same operations as dot(axes[k], corner - position).
        const CornerBatch c = boxCorners(a, 4 * half);
        const __m128 dx = _mm_sub_ps(c.x, _mm_set1_ps(bInA.position.x));
        const __m128 dy = _mm_sub_ps(c.y, _mm_set1_ps(bInA.position.y));
        const __m128 dz = _mm_sub_ps(c.z, _mm_set1_ps(bInA.position.z));
        auto along = [&](const TVec3& axis) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(axis.x), dx), _mm_mul_ps(_mm_set1_ps(axis.y), dy)),
                              _mm_mul_ps(_mm_set1_ps(axis.z), dz));
        };
        cornersInB[half] = CornerBatch{along(axes[0]), along(axes[1]), along(axes[2])};
    }
    __m128 insideBMasks[2];
    int insideB = 0, nearB = 0;
    sortCorners(cornersInB, b, insideBMasks, insideB, nearB);
    // The bounds of a's corners inside b: each coordinate is one of a's ends, the lower where a corner at
    // that end lies inside.
    if (insideB) {
        auto lowEnd = [&](float low, float high, int lowCorners) {
            return insideB & lowCorners ? low : high;
        };
        auto highEnd = [&](float low, float high, int lowCorners) {
            return insideB & ~lowCorners ? high : low;
        };
        // Corners 0, 3, 4 and 7 lie at a.min.x, 0, 1, 4 and 5 at a.min.y, 0 to 3 at a.min.z.
        inside.includeBox(TAabb(TVec3(lowEnd(a.min.x, a.max.x, 0x99), lowEnd(a.min.y, a.max.y, 0x33),
                                      lowEnd(a.min.z, a.max.z, 0x0f)),
                                TVec3(highEnd(a.min.x, a.max.x, 0x99), highEnd(a.min.y, a.max.y, 0x33),
                                      highEnd(a.min.z, a.max.z, 0x0f))));
    }
    out.nearCornersOfA = nearB & ~insideB;
    if (const int nearOnly = out.nearCornersOfA) {
        TVec3 inBPoints[8];
        storeCorners(cornersInB[0], inBPoints);
        storeCorners(cornersInB[1], inBPoints + 4);
        a.corners(corners);
        const TVec3 unit[3] = {TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(0, 0, 1)};
        // a's corners as the clipping places them in b: by the inverse that aabbOverlapBounds takes.
        TTransform aInB;
        bInA.inverse(aInB);
        const int inGrowth = cornersInGrowth(b, a, aInB, nearOnly);
        for (int i = 0; i < 8; i++) {
            if (!((nearOnly >> i) & 1))
                continue;
            const bool atMax[3] = {corners[i].x == a.max.x, corners[i].y == a.max.y, corners[i].z == a.max.z};
            TVec3 towards[3];
            for (int k = 0; k < 3; k++) {
                if ((inGrowth >> i) & 1)
                    lines.includeBox(segmentWithin(corners[i], atMax[k] ? unit[k] : -unit[k], reach, placedWithin));
                // a's axis k in b's frame: row k of the rotation's matrix.
                const TVec3 row = TVec3((&axes[0].x)[k], (&axes[1].x)[k], (&axes[2].x)[k]);
                towards[k] = atMax[k] ? -row : row;
            }
            if (crossesNear(b, inBPoints[i], towards, lengthsA, room))
                crossed.includePoint(corners[i]);
        }
    }

    using namespace aabbDetail;
    const TVec3 low(higher(a.min.x, placedB.min.x), higher(a.min.y, placedB.min.y), higher(a.min.z, placedB.min.z));
    const TVec3 high(lower(a.max.x, placedB.max.x), lower(a.max.y, placedB.max.y), lower(a.max.z, placedB.max.z));
    // The two boxes' common part may come out inverted by up to the rounding: the room takes it in.
    TAabb outer;
    bool holds = false;
    if (low.x <= high.x + 2.0f * room && low.y <= high.y + 2.0f * room && low.z <= high.z + 2.0f * room) {
        outer = TAabb(low, high);
        holds = true;
    }
    // An empty segment box is inverted on some axis: it adds nothing.
    if (!(lines.min.x > lines.max.x || lines.min.y > lines.max.y || lines.min.z > lines.max.z)) {
        outer.includeBox(lines);
        holds = true;
    }
    out.outer = holds ? TAabb(outer.min - spare * 2.0f, outer.max + spare * 2.0f) : TAabb();
    // Each certain point gives way by as much as the point the clipping finds may lie from it.
    TAabb inner;
    if (inside.min.x <= inside.max.x)
        inner = TAabb(inside.min + spare, inside.max - spare);
    if (crossed.min.x <= crossed.max.x)
        inner.includeBox(TAabb(crossed.min + spare * 5.0f, crossed.max - spare * 5.0f));
    out.overlaps = inside.min.x <= inside.max.x || crossed.min.x <= crossed.max.x;
    out.inner = inner;
    return true;
}

// The points the clipping finds at nextBInA lie within both boxes there but for its rounding and growth (all
// but a crossing behind a corner within the growth), and so within b's move of both boxes' common part at
// bInA, which outer holds with twice the room where the rounding takes less than half of it. A corner within
// the growth at nextBInA lies within its move and the rounding of it at bInA: among the near corners there
// when it moves by less than half the room, else any corner.
bool aabbOverlapBracketMove(const TAabb& a, const TAabb& b, const TTransform& bInA, const TTransform& nextBInA,
                            TAabbOverlapBracket& bracket)
{
    if (!bracket.overlaps || !isBracketPose(nextBInA))
        return false;
    const float room = bracketRoom(a, b, bInA);
    // Turns by unit quaternions q and r differ by at most 2 |q - r| times the length turned; the turns' norms
    // within 1e-6 of a unit add less than 1e-5 of it. A point of b moves by that over its length and by the
    // step of the position in a's frame; a point y of a, placed in b's frame by the inverse pose, turns
    // y - position, whose length is below a's reach, the position's length and its step. Each a little over
    // the bound, for the rounding of its own sums.
    const TQuat& q = bInA.rotation;
    const TQuat& r = nextBInA.rotation;
    const float turn = std::sqrt((r.x - q.x) * (r.x - q.x) + (r.y - q.y) * (r.y - q.y) + (r.z - q.z) * (r.z - q.z) +
                                 (r.w - q.w) * (r.w - q.w));
    const float step = length(nextBInA.position - bInA.position);
    const float turnedB = farthestReach(b);
    const float turnedA = farthestReach(a) + length(bInA.position) + step;
    const float moveB = 1.01f * (step + (2.02f * turn + 1e-5f) * turnedB);
    const float moveA = 1.01f * (step + (2.02f * turn + 1e-5f) * turnedA);
    // Far beyond the room the widened bracket seldom decides a cell.
    const float largest = 16.0f * room;
    if (!(moveB <= largest && moveA <= largest))
        return false;
    const int candidatesOfB = moveB <= 0.5f * room ? bracket.nearCornersOfB : 0xff;
    const int candidatesOfA = moveA <= 0.5f * room ? bracket.nearCornersOfA : 0xff;
    if (candidatesOfB && (cornersInGrowth(a, b, nextBInA, candidatesOfB) & candidatesOfB))
        return false;
    if (candidatesOfA) {
        TTransform aInB;
        nextBInA.inverse(aInB);
        if (cornersInGrowth(b, a, aInB, candidatesOfA) & candidatesOfA)
            return false;
    }
    const TVec3 spare(moveB, moveB, moveB);
    bracket.outer = TAabb(bracket.outer.min - spare, bracket.outer.max + spare);
    return true;
}
