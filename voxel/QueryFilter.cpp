/*
 * Tests one shape against the filter, flags first and the reject lists after.
 */
#include "voxel/QueryFilter.h"

#include "voxel/Body.h"
#include "voxel/Shape.h"

bool QueryFilter::accepts(const Shape* shape) const
{
    const uint32_t flags = shape->flags;
    if (!(flags & uint32_t(anyMask)) || (flags & uint32_t(allMask)) != uint32_t(allMask) ||
        (flags & uint32_t(rejectMask)))
        return false;
    // Null for a shape that hangs on no body; it then matches only a null entry of rejectBodies.
    const Body* body = shape->body();
    for (const Body* rejected : rejectBodies) {
        if (rejected == body)
            return false;
    }
    for (const Shape* rejected : rejectShapes) {
        if (rejected == shape)
            return false;
    }
    return true;
}
