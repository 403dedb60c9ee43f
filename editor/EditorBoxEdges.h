// editor/EditorBoxEdges.h
// The twelve edges of a turned box, as the edit view draws its boxes and hover-tests them.
// Threads: any (pure functions).
#pragma once
#include "core/math/TTransform.h"

// The corners of the box of halfExtents about pose: bit 0 of the index picks +x, bit 1 +y, bit 2 +z.
inline void boxCorners(const TTransform& pose, const TVec3& halfExtents, TVec3 out[8])
{
    for (int i = 0; i < 8; i++) {
        const TVec3 local((i & 1) ? halfExtents.x : -halfExtents.x, (i & 2) ? halfExtents.y : -halfExtents.y,
                          (i & 4) ? halfExtents.z : -halfExtents.z);
        out[i] = pose.position + rotated(pose.rotation, local);
    }
}

// The -z face, the +z face, the four joining edges, as pairs of corner indices.
inline constexpr int boxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4},
                                        {0, 4}, {1, 5}, {3, 7}, {2, 6}};
