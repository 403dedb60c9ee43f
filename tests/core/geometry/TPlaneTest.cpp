/*
 * Runs one plane against a table of rays that hit it, miss it, run parallel to it or contain a
 * value that is not a number.
 */
#include "core/geometry/TPlane.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The distance t counts multiples of direction, which need not have unit length: from (1, 0, 1)
// along (0, 2, 2), the plane y = 2 is reached at t = 1.
struct PlaneCase
{
    const char* name;
    TVec3 origin, direction;
    bool hits;
    float t;
};

TEST(TPlane, intersectRay)
{
    // The plane y = 2.
    const TPlane plane{TVec3(0, 1, 0), -2.0f};
    const float nan = std::nanf("");
    const PlaneCase cases[] = {
        {"straight up from below", {0, 0, 0}, {0, 1, 0}, true, 2},
        {"slanted", {1, 0, 1}, {0, 2, 2}, true, 1},
        {"from above, downward", {0, 5, 0}, {0, -1, 0}, true, 3},
        {"behind the origin", {0, 5, 0}, {0, 1, 0}, false, 0},
        {"parallel", {0, 0, 0}, {1, 0, 0}, false, 0},
        {"nearly parallel", {0, 0, 0}, {1, 1e-8f, 0}, false, 0},
        {"on the plane", {3, 2, 3}, {0, 1, 0}, true, 0},
        {"origin not a number", {nan, 0, 0}, {0, 1, 0}, false, 0},
        {"direction not a number", {0, 0, 0}, {0, nan, 0}, false, 0},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so finding it afterwards proves that a miss leaves the caller's
        // value alone.
        float t = -7.0f;
        EXPECT_EQ(plane.intersectRay(c.origin, c.direction, &t), c.hits);
        EXPECT_EQ(t, c.hits ? c.t : -7.0f);
        EXPECT_EQ(plane.intersectRay(c.origin, c.direction, nullptr), c.hits);
    }
}

} // namespace
