// physics/GjkSimplex.h
// The simplex of a GJK search: up to four Minkowski vertices, the point of their hull nearest the origin
// and that point's barycentric weights, from which the witness points are rebuilt.
// Threads: any (plain data, kept on the caller's stack).
#pragma once
#include "collision/MinkowskiVertex.h"

struct GjkSimplex
{
    MinkowskiVertex v[4];
    TVec3 direction[4]; // what each vertex was searched along (not normalised); zero when rebuilt from a cache
    float weight[4] = {};
    int count = 0;
    TVec3 closest;

    // Reduces the simplex to the sub-simplex (vertex, edge or face) whose Voronoi region holds the origin
    // and updates closest and weight. Returns true when a solid tetrahedron holds the origin (the simplex
    // is then left whole). grownTowardsOrigin: the last vertex was found along the direction from the
    // other three towards the origin, so the origin cannot lie beyond their face and it is not tested.
    bool reduce(bool grownTowardsOrigin);
    // The barycentric combination of the vertices' support points.
    TVec3 witnessA() const;
    TVec3 witnessB() const;
};
