// game/QueryFilter.h
// What a scene query lets through: shape flag masks, bodies and shapes to pass over, and whether voxel
// ray tests go through materials that are not fully opaque. Filled by the caller; the script host keeps
// one for its ray functions. The voxel queries read only rejectTransparent (and add to work).
// Threads: a plain value.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

class Body;
class Shape;

struct QueryFilter
{
    // The shape's flags must share a bit with anyMask, contain every bit of allMask and none of rejectMask.
    int anyMask = -1;
    int allMask = 0;
    int rejectMask = 0;
    // Voxel ray tests pass through cells whose material's alpha is below 1.
    bool rejectTransparent = false;
    TArray<Body*, 4> rejectBodies;
    TArray<Shape*, 4> rejectShapes;
    // When set, the queries add the work they do, in cells' time: each cell a voxel ray walks or a sphere
    // sweep or a closest-voxel search tests (a sweep's solid cell three), and shapeWork for each candidate
    // shape a scene query tests. The script host charges it to the script's instruction budget.
    int64_t* work = nullptr;
    // With work set, a budget: a closest-voxel search that would take work to workLimit or past it walks
    // nothing, finds nothing and sets work to the limit, and the scene's closest point tests no further
    // candidate once work has reached it and then finds nothing. So a search that leaves work at the limit
    // or past it has found nothing.
    int64_t workLimit = INT64_MAX;
    static constexpr int64_t shapeWork = 16; // a candidate's filter, transform and box: about 16 cells' time

    // The shape's flags pass the three masks, in that order, and neither the shape's body nor the shape is
    // in the reject lists (searched one by one). A shape with no flag set never passes the defaults.
    bool accepts(const Shape* shape) const;
};
