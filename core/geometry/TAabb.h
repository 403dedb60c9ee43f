// core/geometry/TAabb.h
// Axis-aligned box {min; max} with inclusive bounds unless an operation says otherwise. The empty box
// has min = +M and max = -M (M the largest finite float), so growing it by a point or a box gives
// exactly that point or box. Shared by the scene queries, the physics, the voxel code and the renderer.
// Threads: a plain value.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

#include <cfloat>

struct TTransform;

struct TAabb
{
    TVec3 min = TVec3(FLT_MAX, FLT_MAX, FLT_MAX);
    TVec3 max = TVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);

    // The empty box.
    constexpr TAabb() = default;
    constexpr TAabb(const TVec3& min, const TVec3& max) : min(min), max(max) {}

    // Inline: the physics grows boxes for every moving shape in every step.
    void includePoint(const TVec3& p);
    void includeBox(const TAabb& box);

    // (minx,miny,minz), (maxx,miny,minz), (maxx,maxy,minz), (minx,maxy,minz), then the same four with
    // maxz. Edges and clipping rely on this order.
    void corners(TVec3 out[8]) const;
    // Bounds of the 8 corners rotated by t.rotation and then moved by t.position.
    void transformed(TAabb& out, const TTransform& t) const;
    // Bounds of the 8 corners moved by -t.position and then rotated by the inverse of t.rotation.
    void inverseTransformed(TAabb& out, const TTransform& t) const;

    // p itself clamped into the box when p lies outside; for a point inside, the point moved onto the
    // nearest face (ties prefer z over y over x).
    void nearestSurfacePoint(TVec3& out, const TVec3& p) const;
    // Slab test of the infinite line through origin and origin + delta. On overlap writes the entry and
    // exit distances along the unit direction (each when its pointer is set) and returns true; they are
    // not compared with |delta|.
    bool rayOverlap(const TVec3& origin, const TVec3& delta, float* entry, float* exit) const;
    // Appends the points where box other, placed in this box's frame by otherPose, meets this box: other's
    // corners inside this box, then for each of other's 12 edges the points where it enters this box
    // (grown by 1.1920929e-7), measured from either end that lies outside. Points are in this box's frame.
    void clipBoxPoints(const TAabb& other, const TTransform& otherPose, TArray<TVec3>& out) const;
};

namespace aabbDetail {
// std::fmin and std::fmax, which are library calls unless math is relaxed: a NaN gives way to the other
// value.
inline float lower(float a, float b) { return (b < a || a != a) ? b : a; }
inline float higher(float a, float b) { return (b > a || a != a) ? b : a; }
} // namespace aabbDetail

inline void TAabb::includePoint(const TVec3& p)
{
    using namespace aabbDetail;
    min = TVec3(lower(min.x, p.x), lower(min.y, p.y), lower(min.z, p.z));
    max = TVec3(higher(max.x, p.x), higher(max.y, p.y), higher(max.z, p.z));
}

inline void TAabb::includeBox(const TAabb& box)
{
    using namespace aabbDetail;
    min = TVec3(lower(min.x, box.min.x), lower(min.y, box.min.y), lower(min.z, box.min.z));
    max = TVec3(higher(max.x, box.max.x), higher(max.y, box.max.y), higher(max.z, box.max.z));
}

// The bounds, in a's frame, of the region where box a and box b (placed in a's frame by bInA) overlap;
// the empty box when they do not. Returns out.
TAabb& aabbOverlapBounds(const TAabb& a, TAabb& out, const TAabb& b, const TTransform& bInA);

// Where the ends of the bounds aabbOverlapBounds(a, out, b, bInA) lie, known from the boxes' corners
// without clipping their edges: out.min lies within [outer.min, inner.min] and out.max within
// [inner.max, outer.max] on each axis. Anything that follows from out through monotone rounding alone
// (the cells of a grid it covers) is known without out where the two ends agree. Brackets of two poses
// join by joining their boxes.
struct TAabbOverlapBracket
{
    // Holds out: the empty box when out is certainly empty.
    TAabb outer;
    // The empty box unless overlaps; it may then be inverted (min above max) by rounding room.
    TAabb inner;
    // out certainly holds a point.
    bool overlaps = false;
    // Corners (bit i for corner i, in the order of TAabb::corners) that lie within the room of the other
    // box's faces, where the clipping's rounding decides their side: b's in a's frame, a's in b's.
    int nearCornersOfB = 0;
    int nearCornersOfA = 0;

    void include(const TAabbOverlapBracket& other);
};

// False when the corners cannot bracket the overlap bounds: boxes or pose not finite or beyond 1e6, a box
// flat on an axis, or a rotation that is not a unit to within 1e-6.
bool aabbOverlapBracket(const TAabb& a, const TAabb& b, const TTransform& bInA, TAabbOverlapBracket& out);

// Widens bracket, which aabbOverlapBracket gave for (a, b, bInA), into a bracket of the overlap bounds at
// both bInA and nextBInA when b's move between them is within a few times the bracket's room: outer grows by
// how far a point of b can move in a's frame, inner stays (the bounds at bInA lie within those of both). Such
// a move leaves every point the clipping finds at nextBInA within that reach of both boxes' common part,
// unless it starts an edge test at a corner within its growth, which is looked for. False, with bracket
// unchanged, when the move is larger, nextBInA not one the bracket accepts, the bracket knows no point, or
// such a corner is found: then the bracket of nextBInA must be taken and joined.
bool aabbOverlapBracketMove(const TAabb& a, const TAabb& b, const TTransform& bInA, const TTransform& nextBInA,
                            TAabbOverlapBracket& bracket);
