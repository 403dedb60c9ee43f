// core/geometry/Triangulator.h
// Ear clipping of a simple polygon (one outline, no holes) in double precision. The points are 3D; they
// are projected onto the plane of the two largest extents of their bounds and clipped there. The game
// uses it through polygonTriangulate, for the water surface and the editor's water outline.
// The ears are the plain clipper's, in its order (each corner tried in turn round the outline, the first
// ear clipped), found without its cost: each corner's test is kept until a clip can change it, and a grid
// of the remaining points answers it from the cells around the corner's triangle.
// Cost: about n log n for the outlines of levels, crescents, combs and spirals included (a few
// milliseconds for 4,096 points); any input stops at a budget of 64 n (log n + 4) point tests, the
// triangles found by then kept and the rest of a pathological outline left uncovered.
// Threads: an object is used by one thread at a time; polygonTriangulate shares one instance and so
// belongs to the main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"

class Triangulator
{
public:
    virtual ~Triangulator() = default;

    // The first point after creation or reset sets the bounds; later points widen them.
    virtual void addPoint(float x, float y, float z) = 0;
    virtual void addPoint(double x, double y, double z) = 0;
    // Three input point indices per triangle, triangleCount the number of triangles; null with a count of
    // 0 when there are none. A corner is an ear only when its cross product is at least epsilon and no
    // other remaining point lies in it or on its edges. Clipping stops early on a polygon that is not
    // simple or whose remaining corners are degenerate: the triangles found until then are returned.
    // The result stays valid until the next triangulate, reset or destruction.
    virtual const unsigned* triangulate(unsigned& triangleCount, double epsilon) = 0;
    virtual void reset() = 0;
    // Copies input point index out; index lies below the number of points added.
    virtual void getPoint(unsigned index, double& x, double& y, double& z) = 0;
    virtual void getPoint(unsigned index, float& x, float& y, float& z) = 0;
};

// A new triangulator with empty lists, to be released with releaseTriangulator.
Triangulator* createTriangulator();
// Deletes it; null is ignored.
void releaseTriangulator(Triangulator* triangulator);

// Cuts the outline into triangles appended to indices (cleared first), each keeping the outline's own
// winding. False with indices untouched for fewer than 3 points. False too when clipping stalls (repeated
// points, a self-crossing outline, all points on one line) and fewer than count - 2 triangles came out:
// indices then hold the triangles found before the stall. Main thread only: it shares one instance.
bool polygonTriangulate(const TArray<TVec2>& polygon, TArray<int>& indices);
