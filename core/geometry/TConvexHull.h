// core/geometry/TConvexHull.h
// The convex hull of a point cloud as a closed triangle mesh: the hull's vertices (a subset of the input
// points, with the input index of each) and triangles wound counter-clockwise as seen from outside. Built
// incrementally: a starting triangle seen from both sides, then each face split at the candidate farthest
// above it, with edge flips restoring convexity. A point within 0.01 of the faces present when it is
// examined is left out, so the hull may lie up to 0.01 inside some input points. Convex collision shapes,
// the renderer's light-volume sphere and the light entity's volume are built from it.
// Cost: about faces × points plane tests; no heap allocation for up to 256 points.
// Threads: a build touches only its own work area and result, so hulls may be built on several threads.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

#include <cstdint>

class TConvexHull
{
public:
    // Larger inputs are refused. Any hull of up to this many points can be built: every point may be a
    // hull vertex.
    static const int maxPoints = 32767;

    TConvexHull() = default;
    explicit TConvexHull(const TArray<TVec3>& points);
    TConvexHull(const TVec3* points, int count);

    // Replaces the result with the hull of the points. False, with an empty hull, when there is none to
    // build: fewer than three distinct points, all points on one line, a point that is not finite, more
    // than maxPoints points; and when the edge flips do not settle or would leave a surface that
    // is not closed and convex, which ties and rounding can cause on lattice-like input far from the
    // origin. Points all in one plane (within 0.01) give the starting triangle once per side: three
    // vertices and two triangles.
    bool build(const TVec3* points, int count);

    int vertexCount() const { return mVertices.count(); }
    // In insertion order: the three starting picks, then the split points in the order they were chosen.
    const TVec3* vertices() const { return mVertices.data(); }
    int triangleCount() const { return mTriangles.count() / 3; }
    // Three vertex indices per triangle.
    const int* triangles() const { return mTriangles.data(); }
    // For each vertex, the position of its point in the input.
    const int* sourceIndices() const { return mSourceIndices.data(); }

private:
    TArray<TVec3, 128> mVertices;
    TArray<int, 128> mSourceIndices;
    TArray<int, 256> mTriangles;
};
