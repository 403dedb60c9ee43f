// core/geometry/MeshMassProperties.h
// Mass, centre of mass and inertia tensor of a solid of uniform density bounded by a closed triangle mesh,
// by Mirtich's polyhedral mass properties (1996): each volume integral becomes integrals over the faces,
// and each of those integrals over the face's projection onto a coordinate plane. The rigid bodies use it
// for their convex shapes (the hull meshes, density 1000 times the shape's density factor).
// Cost: O(triangles); no heap allocation. Threads: pure, so several may run at once.
#pragma once
#include "core/math/TMat3.h"
#include "core/math/TVec3.h"

inline constexpr int meshMassMaxVertices = 1024;
inline constexpr int meshMassMaxTriangles = 4096;

// vertices holds x, y, z per vertex; indices three per triangle (indexCount / 3 triangles), wound
// counter-clockwise as seen from outside. The inertia is about the centre of mass. A mesh wound inward
// gives a negative mass. False, with the outputs untouched, when the mesh is out of bounds (more than
// meshMassMaxVertices vertices or meshMassMaxTriangles triangles, an index outside the vertices), when
// it encloses no volume (empty, or so flat that its volume is within the rounding of the sums, which
// are in double: thin planks and panels are solids), or when a result is not finite. A mesh
// that is not closed gives a wrong volume, which is not detected.
bool meshMassProperties(const float* vertices, int vertexCount, const int* indices, int indexCount, float density,
                        TVec3& centreOfMass, float& mass, TMat3& inertia);
