// Trigger regions: which points they hold, their signed distance and bounds, and the volume of their sound.
#include "../game/TestGame.h"

#include "gameplay/Trigger.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Builds triggers of each kind by hand and compares what they report with values worked out on
// paper. The helpers set only the kind and its size, so a test poses the trigger through its
// transform before asking it anything. They take the scene from g_game, so a TestGame has to exist
// before the first helper call. Each test deletes its triggers itself, while that game is still
// alive.
constexpr float Tolerance = 1e-4f;

Trigger* sphere(float radius)
{
    Trigger* t = new Trigger(*g_game->scene());
    t->shape = TriggerSphere;
    t->radius = radius;
    return t;
}

Trigger* box(const TVec3& halfExtents)
{
    Trigger* t = new Trigger(*g_game->scene());
    t->shape = TriggerBox;
    t->halfExtents = halfExtents;
    return t;
}

// The square 0..4 in x and z, raised 10 m.
Trigger* square()
{
    // The height is left alone here, so the 10 m is what a new trigger starts with. The cases at y
    // = 10 and y = 5 depend on it.
    Trigger* t = new Trigger(*g_game->scene());
    t->shape = TriggerPolygon;
    t->polygon.append(TVec2(0, 0));
    t->polygon.append(TVec2(4, 0));
    t->polygon.append(TVec2(4, 4));
    t->polygon.append(TVec2(0, 4));
    return t;
}

// One row of the table. The maker is a plain function pointer, so its lambdas can capture nothing,
// and a trigger comes into being only when its row runs.
struct PointCase
{
    const char* name;
    Trigger* (*make)();
    TVec3 position;  // the trigger's
    TQuat rotation;
    TVec3 point;
    bool inside;
    float distance;  // NAN: not checked
};

TEST(TriggerTest, pointsInsideAndOutsideEachKind)
{
    TestGame game;
    // A quaternion holds the sine and cosine of half the angle: for 90 degrees both are sqrt(0.5).
    const TQuat quarterTurnY(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
    // Distances are negative inside, down to the nearest face. Past the box corner the overshoots
    // 3 and 4 combine to 5, but a polygon takes the larger of its sideways and vertical
    // overshoots: 3 beside and 1 below gives 3, not sqrt(10). At distance 0 the box counts as
    // inside, while the sphere and the polygon's floor and top do not.
    const PointCase cases[] = {
        {"sphere centre", [] { return sphere(2); }, TVec3(1, 1, 1), TQuat(), TVec3(1, 1, 1), true, -2.0f},
        {"on the sphere's surface is outside", [] { return sphere(2); }, TVec3(1, 1, 1), TQuat(), TVec3(3, 1, 1),
         false, 0.0f},
        {"past the sphere", [] { return sphere(2); }, TVec3(), TQuat(), TVec3(0, 0, 3), false, 1.0f},
        {"box centre", [] { return box(TVec3(1, 2, 3)); }, TVec3(), TQuat(), TVec3(), true, -1.0f},
        {"on a box face is inside", [] { return box(TVec3(1, 2, 3)); }, TVec3(), TQuat(), TVec3(1, 0, 0), true, 0.0f},
        {"beside the box", [] { return box(TVec3(1, 2, 3)); }, TVec3(), TQuat(), TVec3(0, 0, 3.5f), false, 0.5f},
        {"past a box corner", [] { return box(TVec3(1, 1, 1)); }, TVec3(), TQuat(), TVec3(4, 5, 1), false, 5.0f},
        // Turned a quarter about Y, the long local z axis lies along world x.
        {"turned box holds along its long axis", [] { return box(TVec3(1, 1, 3)); }, TVec3(10, 0, 0), quarterTurnY,
         TVec3(12.5f, 0, 0), true, -0.5f},
        {"turned box is narrow across", [] { return box(TVec3(1, 1, 3)); }, TVec3(10, 0, 0), quarterTurnY,
         TVec3(10, 0, 2), false, 1.0f},
        {"polygon half way up", square, TVec3(), TQuat(), TVec3(2, 5, 2), true, -2.0f},
        {"polygon near an edge", square, TVec3(), TQuat(), TVec3(0.5f, 5, 2), true, -0.5f},
        {"on the polygon's floor is outside", square, TVec3(), TQuat(), TVec3(2, 0, 2), false, 0.0f},
        {"on the polygon's top is outside", square, TVec3(), TQuat(), TVec3(2, 10, 2), false, 0.0f},
        {"a metre below the polygon", square, TVec3(), TQuat(), TVec3(2, -1, 2), false, 1.0f},
        {"beside the polygon", square, TVec3(), TQuat(), TVec3(6, 5, 2), false, 2.0f},
        {"beside and below the polygon", square, TVec3(), TQuat(), TVec3(7, -1, 2), false, 3.0f},
        {"moved polygon", square, TVec3(0, 100, 0), TQuat(), TVec3(2, 105, 2), true, -2.0f},
        {"kind none", [] { return new Trigger(*g_game->scene()); }, TVec3(), TQuat(), TVec3(), false, FLT_MAX},
    };
    for (const PointCase& c : cases) {
        Trigger* t = c.make();
        t->transform = TTransform(c.position, c.rotation);
        EXPECT_EQ(t->isPointInside(c.point), c.inside) << c.name;
        // EXPECT_NEAR fails on every NAN, so such a row must skip the check.
        if (!std::isnan(c.distance)) {
            // For FLT_MAX the tolerance is far below the spacing of floats, so only that exact
            // value passes.
            EXPECT_NEAR(t->signedDistance(c.point), c.distance, Tolerance) << c.name;
        }
        delete t;
    }
}

TEST(TriggerTest, boundsCoverTheRegion)
{
    TestGame game;
    Trigger* ball = sphere(2);
    ball->transform.position = TVec3(1, 2, 3);
    TAabb bounds;
    ball->getBounds(bounds);
    // Centre minus radius in x is 1 - 2 = -1, and centre plus radius in z is 3 + 2 = 5.
    EXPECT_NEAR(bounds.min.x, -1.0f, Tolerance);
    EXPECT_NEAR(bounds.max.z, 5.0f, Tolerance);
    delete ball;

    // A polygon turned about Y: every outline point at floor and top lies in the bounds.
    Trigger* turned = square();
    turned->height = 3.0f;
    // Half angles again: 0.3 in the sine and cosine turns the outline by 0.6 rad.
    turned->transform = TTransform(TVec3(5, 1, 0), TQuat(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)));
    turned->getBounds(bounds);
    for (const TVec2& v : turned->polygon)
        for (float y : {0.0f, 3.0f}) {
            TTransform world;
            turned->transform.multiply(world, TTransform(TVec3(v.x, y, v.y), TQuat()));
            const TVec3 p = world.position;
            EXPECT_TRUE(p.x >= bounds.min.x - Tolerance && p.y >= bounds.min.y - Tolerance &&
                        p.z >= bounds.min.z - Tolerance && p.x <= bounds.max.x + Tolerance &&
                        p.y <= bounds.max.y + Tolerance && p.z <= bounds.max.z + Tolerance);
        }
    // The loop would also accept bounds that are too large. A turn about Y keeps heights, so the
    // floor stays at 1 and the top at 1 + 3 = 4.
    EXPECT_NEAR(bounds.min.y, 1.0f, Tolerance);
    EXPECT_NEAR(bounds.max.y, 4.0f, Tolerance);

    // Fewer than three points, and kind none, give the empty box at the origin, not a world-sized one.
    turned->polygon.resize(2);
    // The bounds still hold the previous box, so the zeros must come from this call. The trigger
    // stands at (5, 1, 0), yet the empty box lies at the world origin.
    turned->getBounds(bounds);
    EXPECT_TRUE(bounds.min.x == 0.0f && bounds.min.y == 0.0f && bounds.max.x == 0.0f && bounds.max.z == 0.0f);
    turned->shape = TriggerNone;
    turned->getBounds(bounds);
    EXPECT_TRUE(bounds.max.x == 0.0f && bounds.max.y == 0.0f && bounds.max.z == 0.0f);
    delete turned;
}

TEST(TriggerTest, soundFadesInOverTheRamp)
{
    TestGame game;
    Trigger* t = box(TVec3(1, 1, 1));
    t->soundPath = "wind.ogg";
    t->soundVolume = 0.8f;
    struct Case
    {
        const char* name;
        float ramp;
        TVec3 listener;
        float volume;
    };
    // The volume falls with the square of the remaining ramp: 1 m out of 2 m leaves 0.5, squared
    // 0.25, times 0.8 is 0.2. Without a ramp the listener must be strictly inside, so the face is
    // silent. Put into the same formula, a ramp of -3 at 8 m would give a gain above 1 instead of
    // silence.
    const Case cases[] = {
        {"inside", 2.0f, TVec3(), 0.8f},
        {"a metre outside plays a quarter", 2.0f, TVec3(2, 0, 0), 0.2f},
        {"at the ramp's end", 2.0f, TVec3(3, 0, 0), 0.0f},
        {"past the ramp", 2.0f, TVec3(9, 0, 0), 0.0f},
        {"no ramp plays inside", 0.0f, TVec3(0.5f, 0, 0), 0.8f},
        {"no ramp is silent on the face", 0.0f, TVec3(1, 0, 0), 0.0f},
        {"no ramp is silent outside", 0.0f, TVec3(1.5f, 0, 0), 0.0f},
        {"a negative ramp is silent outside", -3.0f, TVec3(9, 0, 0), 0.0f},
    };
    for (const Case& c : cases) {
        t->soundRamp = c.ramp;
        EXPECT_NEAR(t->soundVolumeAt(c.listener), c.volume, Tolerance) << c.name;
    }

    // Without a sound, or of kind none, nothing plays.
    t->soundRamp = 2.0f;
    // At the centre this trigger played 0.8 above, so only the empty path can silence it.
    t->soundPath = "";
    EXPECT_EQ(t->soundVolumeAt(TVec3()), 0.0f);
    t->soundPath = "wind.ogg";
    // The path is back, which leaves the kind as the sole reason for silence.
    t->shape = TriggerNone;
    EXPECT_EQ(t->soundVolumeAt(TVec3()), 0.0f);
    delete t;
}

} // namespace
