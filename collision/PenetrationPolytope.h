// physics/PenetrationPolytope.h
// The expanding polytope (EPA) that measures how deep two overlapping convex shapes interpenetrate:
// grown from the GJK tetrahedron that holds the origin towards the boundary face of the Minkowski
// difference nearest the origin. Fixed store of 32 vertices and 64 faces (removed faces free their
// slots), at most 32 iterations, accuracy 0.001. Threads: any (a local object on the query's stack).
#pragma once
#include "collision/MinkowskiVertex.h"

struct MinkowskiSupport;

enum class PolytopeOutcome
{
    noStart,         // the four starting faces could not all be made
    accuracyReached, // the nearest face no longer advances by more than the accuracy
    outOfVertices,
    iterationLimit,
    invalidHull, // a face could not be made, too few new faces, or the face store was full
};

class PenetrationPolytope
{
public:
    // Expands from the tetrahedron; on every outcome but noStart, face receives the reported face's
    // vertices, wound with their normal pointing out of the difference.
    PolytopeOutcome expand(const MinkowskiSupport& support, const MinkowskiVertex tetrahedron[4],
                           MinkowskiVertex face[3]);

private:
    static constexpr int maxVertices = 32;
    static constexpr int maxFaces = 64;
    static constexpr int maxIterations = 32;

    struct Face
    {
        int v[3];
        TVec3 normal;     // unit, pointing out of the polytope
        float distance;   // of the face's plane from the origin
        float edgeValue;  // 0 when the origin projects inside the face, below 0 when outside
        bool alive;
    };

    bool makeFace(int a, int b, int c, bool initial);
    int bestFace() const;

    MinkowskiVertex mVertices[maxVertices];
    Face mFaces[maxFaces];
    int mVertexCount = 0;
    int mFaceCount = 0; // slots in use, dead ones included
};
