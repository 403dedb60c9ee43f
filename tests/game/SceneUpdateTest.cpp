// tests/game/SceneUpdateTest.cpp
// The scene's frame update, fixed step and frame preparation: the removal queue, the flashlight, light
// flashes, projectiles, the boundary and glare, and the load-time pool tasks.
#include "../physics/PhysicsTestScene.h"

#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/geometry/Polygon2d.h"
#include "core/math/TMat4.h"
#include "game/Camera.h"
#include "game/CollisionDataTask.h"
#include "game/Environment.h"
#include "gameplay/Light.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"

#include <cmath>
#include <vector>

namespace {

// Adds a player and a camera to the physics test scene, because the scene's update, step and frame
// preparation read both through the game. Tests then place state in the scene through insideOf,
// run one entry point and look at the scene, the renderer's lists or the registry.
class SceneUpdateTest : public PhysicsTestScene
{
protected:
    SceneUpdateTest()
    {
        // The frame's rules read the player.
        insideOf(game.game).player = &game.player;
        // Ties the player to the same scene that the tests step and fill with bodies.
        game.player.joinWorld(&scene());
        insideOf(game.game).camera = &camera;
        camera.pose = TTransform();
        // The camera at the origin looking along -Z, a square view of 90 degrees.
        mat4Perspective(insideOf(game.game).worldView.projection, 1.0f, 90.0f, 0.1f, 1000.0f);
    }

    Player& player() { return game.player; }
    Renderer& renderer() { return game.renderer; }

    // A box filed in the physics world's trees, for the step's and the glare's rays to meet.
    Shape* wall(const TVec3& centre, const TVec3& halfExtents, bool dynamic = false)
    {
        Body* body = new Body(scene());
        body->transform.position = centre;
        Shape* shape = boxShape(body, halfExtents);
        // Called last, when the body already has its place and its shape.
        finish(body, dynamic);
        return shape;
    }

    Light* glaringLight(const TVec3& position, const TColor& color)
    {
        // The light has no parent, so the scene owns it and scene().clear() removes it between
        // cases.
        Light* light = new Light(scene());
        light->kind = LightSphere;  // glares every way
        light->transform.position = position;
        light->color = color;
        light->glare = 1.0f;
        return light;
    }

    // Runs one frame, by default a sixtieth of a second, with whatever keys the test has put into
    // the input beforehand.
    void update(float dt = 1.0f / 60.0f) { scene().update(dt, input); }

    Camera camera;
    Input input;
};

// --- The frame update ---

TEST_F(SceneUpdateTest, updateDeletesTenQueuedBodiesPerFrameAndKeepsTheFramesPose)
{
    // Never queued, so it must be the one body left after the 25 others are gone. It also carries
    // the pose check at the end.
    Body* kept = new Body(scene());
    kept->transform.position = TVec3(1, 2, 3);
    for (int i = 0; i < 25; i++)
        scene().queueBodyRemoval(new Body(scene()));
    const int expectedLeft[] = {15, 5, 0};
    for (int frame = 0; frame < 3; frame++) {
        update();
        EXPECT_EQ(insideOf(scene()).removalQueue.count(), expectedLeft[frame]);
        EXPECT_EQ(scene().updatesSinceClear(), frame + 1);
    }
    EXPECT_EQ(scene().entitiesOfType(EntityBody).count(), 1);
    // The position was assigned directly to the transform, so the previous pose can hold it only
    // because the update copied it there.
    EXPECT_EQ(kept->previousTransform.position.x, 1.0f);
    EXPECT_EQ(kept->previousTransform.position.z, 3.0f);
}

TEST_F(SceneUpdateTest, flashlightTogglesOnFButOnlyWhenNeitherDrivingNorOnTheMap)
{
    struct Case
    {
        const char* name;
        bool startsOn, pressed, driving, mapOpen;
        bool on;
    };
    const Case cases[] = {
        {"press switches on", false, true, false, false, true},
        {"press switches off", true, true, false, false, false},
        {"no press keeps it", true, false, false, false, true},
        {"press while driving", false, true, true, false, false},
        {"on while driving", true, false, true, false, false},
        {"press on the map", false, true, false, true, false},
    };
    Vehicle* vehicle = new Vehicle(scene());
    // Put in place directly, as the scene's flashlight is a plain pointer that nothing in this
    // test would set otherwise.
    insideOf(scene()).flashlight = new Light(scene());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lamp is shared by the cases, so the state left by the case before must be
        // overwritten.
        insideOf(scene()).flashlight->enabled = c.startsOn;
        scene().driveVehicle(c.driving ? vehicle : nullptr);
        insideOf(game.game).mapOpen = c.mapOpen;
        // Starts a new input frame, so that the key press of an earlier case is not seen again by
        // one that expects no press.
        input.beginFrame();
        if (c.pressed) {
            // Pressed and released within the same frame: a short tap must still count as a press.
            input.onKeyDown(102);
            input.onKeyUp(102);
        }
        update();
        // Driving or an open map forces the lamp off even without a press, as in "on while
        // driving", and a press then does not switch it on.
        EXPECT_EQ(insideOf(scene()).flashlight->enabled, c.on);
    }
    scene().driveVehicle(nullptr);

    // Without a flashlight (it went with its parent, or no level is loaded) the update goes on.
    delete insideOf(scene()).flashlight;
    insideOf(scene()).flashlight = nullptr;
    // The key goes down while there is no lamp, so the toggle itself meets the null pointer and
    // not just the code that places the lamp.
    input.onKeyDown(102);
    update();
    // One update for each of the six cases and this last one, seven in all.
    EXPECT_EQ(scene().updatesSinceClear(), int(std::size(cases)) + 1);
}

TEST_F(SceneUpdateTest, flashlightIsHeldLowRightAndEasesTowardTheView)
{
    Light* lamp = new Light(scene());
    insideOf(scene()).flashlight = lamp;
    camera.pose = TTransform(TVec3(1, 2, 3), TQuat());
    update();
    // The view turned half around Y puts (0.4, -0.4, 0) at (-0.4, -0.4, 0).
    EXPECT_NEAR(lamp->transform.position.x, 0.6f, 1e-5f);
    // Camera height 2 less the 0.4 by which the lamp is held lower.
    EXPECT_NEAR(lamp->transform.position.y, 1.6f, 1e-5f);
    EXPECT_NEAR(lamp->transform.position.z, 3.0f, 1e-5f);
    // A fifth of the way from identity to a half turn about Y: 36 degrees (either sign of the quaternion).
    const TQuat& q = lamp->transform.rotation;
    // The angle of a unit quaternion is 2 acos(w). For 36 degrees w is cos 18, about 0.951. The
    // absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(2.0f * std::acos(std::fabs(q.w)), 0.2f * 3.14159265f, 1e-4f);
    // The y part is sin 18, about 0.309, which shows that the turn is about the vertical axis and
    // not merely of the right size.
    EXPECT_NEAR(std::fabs(q.y), std::sin(0.1f * 3.14159265f), 1e-4f);
}

TEST_F(SceneUpdateTest, lightFlashesFadeAsKSquaredAndExpiredOnesGiveTheirPlaceToTheLast)
{
    // Only age and red differ between the flashes. Red identifies a flash after it has been moved,
    // and with a duration of 1 the remaining part k is simply 1 - age.
    auto flash = [](float age, float red) {
        LightFlash f;
        f.age = age;
        f.duration = 1.0f;
        f.color = TVec4(red, 2.0f, 4.0f, 1.0f);
        f.range = 5.0f;
        return f;
    };
    insideOf(scene()).lightFlashes.append(flash(2.0f, 1.0f));  // run out
    insideOf(scene()).lightFlashes.append(flash(0.5f, 2.0f));  // half way
    insideOf(scene()).lightFlashes.append(flash(0.0f, 3.0f));  // new: moves into the first place and is looked at
    update(0.25f);

    ASSERT_EQ(insideOf(scene()).lightFlashes.count(), 2);
    // The first flash had run out, so the last one took index 0 and was handled in the same pass:
    // it gave a light at full red 3 and then aged to 0.25. Had the loop moved on, its age would
    // still be 0 and its light missing.
    EXPECT_EQ(insideOf(scene()).lightFlashes[0].color.x, 3.0f);
    EXPECT_EQ(insideOf(scene()).lightFlashes[0].age, 0.25f);
    // The brightness is taken before the age advances. This flash was drawn at age 0.5, where k
    // squared is 0.25; aged first to 0.75 it would have been drawn at a sixteenth.
    EXPECT_EQ(insideOf(scene()).lightFlashes[1].age, 0.75f);
    ASSERT_EQ(renderer().pointLights.count(), 2);
    EXPECT_EQ(renderer().pointLights[0].color.r, 3.0f);
    // k = 0.5: a quarter of the colour, alpha untouched; the flash size is also the minimum.
    const RenderPointLight& half = renderer().pointLights[1];
    // Red 2, green 2 and blue 4, each times 0.25, give 0.5, 0.5 and 1.
    EXPECT_FLOAT_EQ(half.color.r, 0.5f);
    EXPECT_FLOAT_EQ(half.color.g, 0.5f);
    EXPECT_FLOAT_EQ(half.color.b, 1.0f);
    EXPECT_FLOAT_EQ(half.color.a, 1.0f);
    EXPECT_EQ(half.size, 0.2f);
    EXPECT_EQ(half.unshadowed, 0.2f);
    EXPECT_EQ(half.reach, 5.0f);
}

// --- The fixed step ---

TEST_F(SceneUpdateTest, projectilesInFlightFallMoveAndLeaveATracer)
{
    struct Case
    {
        const char* name;
        int kind;
        // The downward acceleration expected for the kind. In this table kind 4 falls at 10 and
        // the others at 2.
        float gravity;
        int pointLights;
    };
    const Case cases[] = {
        {"gun", 0, 2.0f, 0},
        {"shotgun", 1, 2.0f, 0},
        {"rocket", 2, 2.0f, 1},
        {"falling rocket", 4, 10.0f, 0},
        {"hostile", 5, 2.0f, 0},
    };
    const float dt = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step appends to these lists, so what the case before drew has to go or the counts
        // below would add up.
        renderer().pointLights.clear();
        renderer().lines.clear();
        Projectile p;
        p.position = TVec3(0, 10, 0);
        p.velocity = TVec3(30, 0, 0);
        p.kind = c.kind;
        insideOf(scene()).projectiles.append(p);
        scene().step(dt);
        ASSERT_EQ(insideOf(scene()).projectiles.count(), 1);
        const Projectile& moved = insideOf(scene()).projectiles[0];
        // Gravity changes the velocity first, and the move then uses the new velocity. At 2 that
        // is -0.2 after 0.1 s.
        EXPECT_FLOAT_EQ(moved.velocity.y, -c.gravity * dt);
        // The expected displacement: 30 x 0.1 = 3 along x, and -0.02 down at gravity 2 or -0.1 at
        // 10. The distance travelled grows by its whole length, not just by the x part.
        const TVec3 s(3.0f, -c.gravity * dt * dt, 0.0f);
        EXPECT_FLOAT_EQ(moved.position.x, 3.0f);
        EXPECT_FLOAT_EQ(moved.position.y, 10.0f + s.y);
        EXPECT_FLOAT_EQ(moved.travelled, length(s));
        ASSERT_EQ(renderer().lines.count(), 1);
        // The tracer spans this step's path, from where the projectile was to where it is now.
        EXPECT_EQ(renderer().lines[0].a.x, 0.0f);
        EXPECT_FLOAT_EQ(renderer().lines[0].b.x, 3.0f);
        // Of these kinds only 2 lights its surroundings in flight, with one light per step.
        EXPECT_EQ(renderer().pointLights.count(), c.pointLights);
        insideOf(scene()).projectiles.clear();
    }
}

TEST_F(SceneUpdateTest, projectilesPastTheirRangeGoAndTheOneMovedInWaitsForTheNextStep)
{
    Projectile spent;
    spent.velocity = TVec3(60, 0, 0);
    // At 60 m/s a step of a sixtieth adds 1 m, so the distance reaches 100.5.
    spent.travelled = 99.5f;  // one more step passes the range of 100
    Projectile fresh;
    // The three projectiles start at z 0, 5 and 9, which tells them apart after the list has been
    // rearranged.
    fresh.position = TVec3(0, 0, 5);
    fresh.velocity = TVec3(0, 0, -60);
    Projectile last;
    last.position = TVec3(0, 0, 9);
    last.velocity = TVec3(60, 0, 0);
    insideOf(scene()).projectiles.append(spent);
    insideOf(scene()).projectiles.append(fresh);
    insideOf(scene()).projectiles.append(last);
    scene().step(1.0f / 60.0f);

    ASSERT_EQ(insideOf(scene()).projectiles.count(), 2);
    // Unlike the light flashes, the entry moved into the gap is not looked at in this pass: the
    // loop goes on to index 1, where the middle projectile moves from z 5 to 4.
    EXPECT_EQ(insideOf(scene()).projectiles[0].position.z, 9.0f) << "moved in";
    EXPECT_EQ(insideOf(scene()).projectiles[0].travelled, 0.0f) << "not stepped this time";
    EXPECT_EQ(insideOf(scene()).projectiles[1].position.z, 4.0f);
    scene().step(1.0f / 60.0f);
    // One step later the moved entry takes its ordinary 1 m, so it lost a single step and nothing
    // more.
    EXPECT_FLOAT_EQ(insideOf(scene()).projectiles[0].position.x, 1.0f);
}

TEST_F(SceneUpdateTest, aBulletHitPushesADynamicBodyEvenBeyondTheGunsRange)
{
    // A box centred 5 m away with its near face at x = 4.5. The shot covers 600 / 60 = 10 m in the
    // step and so reaches it at once.
    Shape* target = wall(TVec3(5, 0, 0), TVec3(0.5f, 0.5f, 0.5f), true);
    Body* body = target->body();
    ASSERT_TRUE(body->dynamic);
    Projectile shot;
    shot.velocity = TVec3(600, 0, 0);
    // Still below the flight range of 100, so the projectile is alive and the hit is found. Only
    // the hole is out of reach, not the push.
    shot.travelled = 60.0f;  // past the hole range of 40 m at ordinary damage
    insideOf(scene()).projectiles.append(shot);
    scene().step(1.0f / 60.0f);
    // A hit uses the projectile up, whether or not it makes a hole.
    EXPECT_TRUE(insideOf(scene()).projectiles.empty());
    EXPECT_GT(body->velocity.x, 0.0f);
    EXPECT_TRUE(renderer().lines.empty()) << "a hit draws no tracer";
}

// The physics step records its contact sounds; the scene's step plays them after it and empties the list.
TEST_F(SceneUpdateTest, aBoxThrownOntoTheFloorIsHeardThroughTheScenesStep)
{
    voxelBody(TVec3(3.0f, -0.2f, 3.0f), 20, 2, 20, MaterialMasonry, false);
    // Starts just above y = 0 and falls at 10 m/s, about 0.17 m per step, so contact comes well
    // within the few steps allowed below.
    Body* box = voxelBody(TVec3(3.9f, 0.02f, 3.9f), 2, 2, 2, MaterialMetal, true);
    box->setVelocity(TVec3(0.0f, -10.0f, 0.0f));
    TAudioBank& hit = game.soundManager.builtIn().hitBanks[SoundManager::getSoundMaterial(MaterialMetal)][0];
    // Zero marks the bank as not played yet. The loop below stops at the first step that changes
    // it.
    hit.lastVolume = 0.0f;
    for (int i = 0; i < 5 && hit.lastVolume == 0.0f; i++) {
        scene().step(1.0f / 60.0f);
        // Checked after each step, with or without a contact. A list that was not emptied would
        // play the same sound again in the next step.
        EXPECT_TRUE(world().events.sounds.empty());
    }
    // The full impact would give 9.5 x 0.05 = 0.475, so 0.4 leaves room for some loss but not for
    // a sound taken from the speed after the bounce.
    EXPECT_GT(hit.lastVolume, 0.4f);  // (10 - 0.5) m/s at 0.05 per m/s, less what the first contact lost
}

TEST_F(SceneUpdateTest, onlyAHostileShotThroughThePlayerDamagesIt)
{
    // Feet at height 0 and eye at 1.8, 5 m along x. A shot from x = 0 covers 10 m in the step and
    // so passes the player within a single step; height 1 meets the body and height 3 clears it.
    player().pose.transform.position = TVec3(5, 0, 0);
    player().pose.eye.position = TVec3(5, 1.8f, 0);
    struct Case
    {
        const char* name;
        int kind;
        TVec3 from;
        // One hostile hit costs 0.2 of a health of 1. The other cases must leave it whole.
        float health;
    };
    const Case cases[] = {
        {"hostile through the chest", 5, TVec3(0, 1, 0), 0.8f},
        {"gun through the chest", 0, TVec3(0, 1, 0), 1.0f},
        {"hostile over the head", 5, TVec3(0, 3, 0), 1.0f},
        {"hostile starting past the player", 5, TVec3(6, 1, 0), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, because the hostile hit before has lowered it.
        player().vitals.health = 1.0f;
        Projectile p;
        p.position = c.from;
        p.velocity = TVec3(600, 0, 0);
        p.kind = c.kind;
        // A shot that missed is still in flight after the step and would otherwise take part in
        // the next case.
        insideOf(scene()).projectiles.clear();
        insideOf(scene()).projectiles.append(p);
        scene().step(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(player().vitals.health, c.health);
    }
}

// --- The boundary ---

struct BoundaryCase
{
    const char* name;
    // Seen from above: the vector's first component is world x and its second is world z. Height
    // plays no part in the boundary.
    std::vector<TVec2> polygon;
    TVec3 position, velocity;
    TVec3 expectedPosition, expectedVelocity;
    // Zero asks for an untouched position and velocity, for players the boundary must not affect.
    // The cases with a push allow for rounding.
    float tolerance;
};

// Returns the corners in order around the square, so that consecutive vertices form its edges.
std::vector<TVec2> square(float minX, float minZ, float maxX, float maxZ)
{
    return {TVec2(minX, minZ), TVec2(maxX, minZ), TVec2(maxX, maxZ), TVec2(minX, maxZ)};
}

TEST_F(SceneUpdateTest, boundaryKeepsThePlayerAMetreInside)
{
    const std::vector<TVec2> room = square(-10, -10, 10, 10);
    // In the second case x = 9.5 is only 0.5 m from the edge at 10, so the player goes back to 9.
    // The outward 3 of the velocity is removed while the y and z parts stay. A polygon of two
    // vertices encloses nothing and so leaves the player alone, however far out.
    const BoundaryCase cases[] = {
        {"well inside", room, TVec3(2, 0, 3), TVec3(1, 2, 3), TVec3(2, 0, 3), TVec3(1, 2, 3), 0.0f},
        {"half a metre from an edge", room, TVec3(9.5f, 1, 0), TVec3(3, 2, 1), TVec3(9, 1, 0), TVec3(0, 2, 1), 1e-3f},
        {"outside, pulled in", room, TVec3(20, 0, 0), TVec3(3, 0, 0), TVec3(9, 0, 0), TVec3(0, 0, 0), 1e-3f},
        {"fewer than three vertices", {TVec2(0, 0), TVec2(1, 0)}, TVec3(50, 0, 0), TVec3(1, 0, 0), TVec3(50, 0, 0),
         TVec3(1, 0, 0), 0.0f},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        insideOf(scene()).boundary.vertices.clear();
        for (const TVec2& v : c.polygon)
            insideOf(scene()).boundary.vertices.append(v);
        player().pose.transform.position = c.position;
        player().pose.velocity = c.velocity;
        scene().keepPlayerInBoundary(1.0f / 60.0f);
        const TVec3& p = player().pose.transform.position;
        const TVec3& v = player().pose.velocity;
        EXPECT_NEAR(p.x, c.expectedPosition.x, c.tolerance);
        // Compared exactly in all cases: the push works in the ground plane and must not disturb a
        // jump or a fall.
        EXPECT_EQ(p.y, c.expectedPosition.y);
        EXPECT_NEAR(p.z, c.expectedPosition.z, c.tolerance);
        EXPECT_NEAR(v.x, c.expectedVelocity.x, c.tolerance);
        EXPECT_EQ(v.y, c.expectedVelocity.y);
        EXPECT_NEAR(v.z, c.expectedVelocity.z, c.tolerance);
    }
    insideOf(scene()).boundary.vertices.clear();
    for (const TVec2& v : room)
        insideOf(scene()).boundary.vertices.append(v);
    player().pose.transform.position = TVec3(9.5f, 0, 0);
    scene().keepPlayerInBoundary(1.0f / 60.0f);
    // 10 - 9.5 is 0.5. Measured after the push it would be 1, and a player leaning on the wall
    // could not be told from one standing a metre away.
    EXPECT_FLOAT_EQ(scene().boundary().distanceToEdge, 0.5f) << "measured before the push";
}

// Outside a boundary that does not hold the origin, pulling toward the origin would carry the player across
// or away from the level: the player steps 1 m in through the own nearest edge, and the velocity out
// through it is gone while the rest is kept.
TEST_F(SceneUpdateTest, boundaryAwayFromTheOriginUsesThePlayersOwnNearestEdge)
{
    // Spans x from 100 to 120 and z from -10 to 10, so the world origin lies outside it.
    const std::vector<TVec2> away = square(100, -10, 120, 10);
    // From x = 125 the nearest edge is 120, and a metre inside it is 119. From 99 it is the edge
    // at 100, giving 101. A velocity that already leads inward is kept, so 3 stays 3. Past a
    // corner both edges apply, which leads to (119, 9) and takes both velocity parts.
    const BoundaryCase cases[] = {
        {"beyond the far edge", away, TVec3(125, 2, 3), TVec3(5, 1, 1), TVec3(119, 2, 3), TVec3(0, 1, 1), 1e-3f},
        {"before the near edge", away, TVec3(99, 0, -2), TVec3(-3, 0, 2), TVec3(101, 0, -2), TVec3(0, 0, 2), 1e-3f},
        {"moving back in already", away, TVec3(99, 0, -2), TVec3(3, 0, 2), TVec3(101, 0, -2), TVec3(3, 0, 2), 1e-3f},
        {"past a corner", away, TVec3(125, 0, 15), TVec3(2, 0, 2), TVec3(119, 0, 9), TVec3(0, 0, 0), 1e-3f},
    };
    for (const BoundaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        insideOf(scene()).boundary.vertices.clear();
        for (const TVec2& v : c.polygon)
            insideOf(scene()).boundary.vertices.append(v);
        player().pose.transform.position = c.position;
        player().pose.velocity = c.velocity;
        scene().keepPlayerInBoundary(1.0f / 60.0f);
        const TVec3& p = player().pose.transform.position;
        const TVec3& v = player().pose.velocity;
        EXPECT_NEAR(p.x, c.expectedPosition.x, c.tolerance);
        EXPECT_EQ(p.y, c.expectedPosition.y);
        EXPECT_NEAR(p.z, c.expectedPosition.z, c.tolerance);
        EXPECT_NEAR(v.x, c.expectedVelocity.x, c.tolerance);
        EXPECT_EQ(v.y, c.expectedVelocity.y);
        EXPECT_NEAR(v.z, c.expectedVelocity.z, c.tolerance);
    }
}

// A boundary of 200,000 vertices (a circle of 500 m) with the player 3 km out: the pull toward the origin
// meets the edges once along its line instead of testing containment at each of its pulls, and nothing is
// copied; the player ends where the pulls first get inside, a metre from the wall.
TEST_F(SceneUpdateTest, aBoundaryOfManyVerticesKeepsThePlayerInOnePass)
{
    const int count = 200000;
    for (int i = 0; i < count; i++) {
        // Worked out in double and narrowed at the end, because neighbouring vertices are only
        // about 1.6 cm apart.
        const double angle = 2.0 * 3.14159265358979 * double(i) / double(count);
        insideOf(scene()).boundary.vertices.append(TVec2(float(500.0 * std::cos(angle)), float(500.0 * std::sin(angle))));
    }
    // The small z offset puts the player off the axis, so the checks below can see whether the
    // pull keeps to the line toward the origin.
    player().pose.transform.position = TVec3(3000, 0, 1);
    player().pose.velocity = TVec3(10, 0, 0);
    // The first call brings the player more than a metre inside. The two after it must find
    // nothing to do, so the radius below is still that of the first pull inside; one pull fewer
    // would have left it at about 501.1 m.
    for (int step = 0; step < 3; step++)
        scene().keepPlayerInBoundary(1.0f / 60.0f);
    const TVec3& p = player().pose.transform.position;
    const float radius = std::sqrt(p.x * p.x + p.z * p.z);
    // The first pull inside: 3000 x 0.995^358, about 498.6 m out.
    EXPECT_NEAR(radius, 3000.0f * std::pow(0.995f, 358.0f), 0.05f);
    // Pulling toward the origin scales x and z alike. z began at 1 with a radius of 3000, so it
    // ends at radius / 3000, about 0.166.
    EXPECT_NEAR(p.z, radius / 3000.0f, 1e-3f);
    // About 1.37 m. It is the distance measured by the last call, when the player was already
    // inside.
    EXPECT_NEAR(scene().boundary().distanceToEdge, 500.0f - radius, 1e-2f);
}

TEST_F(SceneUpdateTest, boundaryAwayFromTheOriginOrANonFinitePlayerNeverHangs)
{
    // The level's polygon does not hold the world origin: pulling toward it never gets inside.
    const std::vector<TVec2> away = square(100, -10, 120, 10);
    for (const TVec2& v : away)
        insideOf(scene()).boundary.vertices.append(v);
    // The same vertices once more in a TArray, for the two polygon functions used as an
    // independent check of the result.
    TArray<TVec2> polygon;
    for (const TVec2& v : away)
        polygon.append(v);
    // The world origin itself, a point further out on the same side, and one beyond the far edge.
    const TVec3 starts[] = {TVec3(0, 0, 0), TVec3(-300, 0, 40), TVec3(200, 0, 0)};
    for (const TVec3& start : starts) {
        player().pose.transform.position = start;
        scene().keepPlayerInBoundary(1.0f / 60.0f);
        const TVec2 p(player().pose.transform.position.x, player().pose.transform.position.z);
        EXPECT_TRUE(pointInPolygon2d(polygon, p)) << start.x << ", " << start.z;
        // The signed distance is negative inside, so its negation is the depth. A metre is
        // required, less a little for rounding.
        EXPECT_GE(-polygonSignedDistance(polygon, p), 1.0f - 1e-3f);
    }

    const float nan = std::nanf("");
    // One start has a broken x and the other a broken z, so each coordinate is met on its own.
    const TVec3 broken[] = {TVec3(nan, 0, 0), TVec3(0, 0, INFINITY)};
    for (const TVec3& b : broken) {
        player().pose.transform.position = b;
        scene().keepPlayerInBoundary(1.0f / 60.0f);  // returns
        const TVec3& feet = player().pose.transform.position;
        // The position is left broken and not replaced by some place in the level: the call has to
        // end, not to repair.
        EXPECT_FALSE(std::isfinite(feet.x) && std::isfinite(feet.z));
    }
}

TEST_F(SceneUpdateTest, boundaryHoldsTheDrivenVehicleAfterThePhysicsStepMovedIt)
{
    for (const TVec2& v : square(-10, -10, 10, 10))
        insideOf(scene()).boundary.vertices.append(v);
    Vehicle* vehicle = new Vehicle(scene());
    // At height 5 there is nothing for the vehicle to touch, so its sideways motion in the step
    // comes from the velocity alone.
    voxelBody(TVec3(0, 5, -8.5f), 2, 2, 2, MaterialWood, true)->setParent(vehicle);
    // Called once the body is a child of the vehicle; from here on the test reaches it through
    // vehicle->body().
    vehicle->setup();
    // 1.5 m inside: only this step's integration carries it past the edge.
    vehicle->body()->velocity = TVec3(1, 0, -100);
    scene().driveVehicle(vehicle);
    // Far outside the boundary, so any attempt to hold the player instead of the vehicle would
    // move it.
    player().pose.transform.position = TVec3(30, 0, 0);
    scene().step(1.0f / 60.0f);
    // A metre inside the edge at -10. The outward z velocity is gone and the sideways 1 m/s is
    // kept, as for a player on foot.
    EXPECT_NEAR(vehicle->body()->transform.position.z, -9.0f, 1e-3f);
    EXPECT_NEAR(vehicle->body()->velocity.z, 0.0f, 1e-3f);
    EXPECT_NEAR(vehicle->body()->velocity.x, 1.0f, 0.05f);
    EXPECT_EQ(player().pose.transform.position.x, 30.0f) << "the player on foot is left alone";
    scene().driveVehicle(nullptr);
}

// --- Frame preparation: glare ---

TEST_F(SceneUpdateTest, glareEasesInByAFixedStepPerFrameWithTheLightsHue)
{
    Light* light = glaringLight(TVec3(0, 0, -5), TColor(2, 1, 0, 1));
    // 0.15 more with each frame, held at 1: the seventh step would give 1.05. prepareFrame takes
    // no time argument, so the easing goes by frames and not by seconds.
    const float expected[] = {0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f, 1.0f};
    for (float visibility : expected) {
        // Sprites queue up until they are cleared, so the count after the loop is that of the last
        // frame.
        renderer().clearSprites();
        scene().prepareFrame();
        EXPECT_NEAR(light->glareVisibility, visibility, 1e-5f);
    }
    ASSERT_EQ(renderer().queuedSprites().count(), 1);
    const RenderSprite& sprite = renderer().queuedSprites()[0];
    // The same as the light's colour divided by its greatest channel, (1, 0.5, 0), averaged with
    // white: (1, 0.75, 0.5).
    EXPECT_FLOAT_EQ(sprite.color.r, 1.0f);
    EXPECT_FLOAT_EQ(sprite.color.g, 0.75f);
    EXPECT_FLOAT_EQ(sprite.color.b, 0.5f);
    EXPECT_FLOAT_EQ(sprite.width, 20.0f);
    // 5 m away: the lens glare is (1 - 4/9) of the strength.
    EXPECT_NEAR(renderer().flashTarget, 5.0f / 9.0f, 1e-5f);

    // Out of sight it eases out again.
    light->enabled = false;
    scene().prepareFrame();
    // One step back from 1. The visibility is not dropped to zero at once, although the light is
    // off.
    EXPECT_NEAR(light->glareVisibility, 0.85f, 1e-5f);
}

TEST_F(SceneUpdateTest, glareNeedsALightInViewWithinFiftyMetresAndInSight)
{
    struct Case
    {
        const char* name;
        TVec3 position;
        TColor color;
        bool blocked;
        bool glares;
    };
    const Case cases[] = {
        {"in view", TVec3(0, 0, -10), TColor(1, 1, 1, 1), false, true},
        {"behind the camera", TVec3(0, 0, 10), TColor(1, 1, 1, 1), false, false},
        {"beyond 50 m", TVec3(0, 0, -55), TColor(1, 1, 1, 1), false, false},
        {"behind a wall", TVec3(0, 0, -10), TColor(1, 1, 1, 1), true, false},
        {"black light", TVec3(0, 0, -10), TColor(0, 0, 0, 1), false, true},
        // Within half a metre of the eye the occlusion ray has no length: nothing can be in between.
        {"at the eye inside a wall", TVec3(0, 0, -0.3f), TColor(1, 1, 1, 1), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the light and the wall of the case before, either of which would change what
        // this one sees.
        scene().clear();
        renderer().clearSprites();
        if (c.blocked)
            wall(TVec3(0, 0, -5), TVec3(2, 2, 5.5f));
        Light* light = glaringLight(c.position, c.color);
        scene().prepareFrame();
        // One frame is enough to tell: a light that glares has 0.15 by now, and one that does not
        // is still at zero.
        EXPECT_EQ(light->glareVisibility > 0.0f, c.glares);
        EXPECT_EQ(renderer().queuedSprites().count(), c.glares ? 1 : 0);
        for (const RenderSprite& s : renderer().queuedSprites()) {
            // Aimed at the black light, whose greatest channel is zero: scaling its colour by that
            // channel must not put infinities or NaN into the sprite.
            EXPECT_TRUE(std::isfinite(s.color.r) && std::isfinite(s.color.g) && std::isfinite(s.color.b));
            EXPECT_TRUE(std::isfinite(s.color.a));
        }
    }
}

TEST_F(SceneUpdateTest, prepareFrameConsumesTheChangedBoxes)
{
    scene().addChangedBox(TAabb(TVec3(0, 0, 0), TVec3(1, 1, 1)));
    EXPECT_EQ(insideOf(scene()).changedBoxes.count(), 1);
    scene().prepareFrame();
    // Left in the list, the box would be handled again in the next frame and the list would keep
    // growing.
    EXPECT_TRUE(insideOf(scene()).changedBoxes.empty());
}

// --- The registry state ---

TEST_F(SceneUpdateTest, pickDescriptionIsTheShapesElseTheBodysHeadBeforeTheSemicolon)
{
    Body* body = new Body(scene());
    Shape* shape = boxShape(body, TVec3(1, 1, 1));
    struct Case
    {
        const char* name;
        const char* shapeText;  // null: no description
        const char* bodyText;
        bool picked;
        const char* expected;
    };
    // The text is cut at the first semicolon and then trimmed at both ends, while spaces inside it
    // stay: "  a b ;c" gives "a b". An empty text on the shape counts as none, so the body's is
    // used.
    const Case cases[] = {
        {"the body's, cut and trimmed", nullptr, "  a b ;c", true, "a b"},
        {"the shape's first", "lamp;x", "a b;c", true, "lamp"},
        {"an empty shape text gives the body's", "", "crate", true, "crate"},
        {"no semicolon", nullptr, " plank ", true, "plank"},
        {"nothing picked", "lamp", "crate", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null shape text sets nothing, so the shape would otherwise keep the text of the case
        // before.
        insideOf(scene()).descriptions.clear();
        if (c.shapeText)
            scene().setDescription(shape, c.shapeText);
        scene().setDescription(body, c.bodyText);
        player().pick.pickShape = c.picked ? shape : nullptr;
        scene().publishRegistryState();
        // With nothing picked the value has to be written as empty, because the registry still
        // holds "plank" from the case before.
        EXPECT_STREQ(game.registry.getString("game.player.pickdesc").c_str(), c.expected);
        EXPECT_EQ(game.registry.getBool("game.player.picking"), c.picked);
    }
    player().pick.pickShape = nullptr;
}

TEST_F(SceneUpdateTest, idlingNeedsMoreThanAnIdleSecondInPartsAndInputRestartsIt)
{
    // Each publish counts one frame of this length, so the idle time grows by half a second per
    // call.
    insideOf(game.game).frameTime = 0.5f;
    // One half second is not enough. From the second call on the player reads as idle, and stays
    // so.
    const bool idling[] = {false, true, true};
    for (bool expected : idling) {
        scene().publishRegistryState();
        EXPECT_EQ(game.registry.getBool("game.player.idling"), expected);
    }
    // Looking around counts as input too, even this little, and ends the idling in the same
    // publish.
    player().controls.lookInput = TVec2(0.1f, 0.0f);
    scene().publishRegistryState();
    EXPECT_FALSE(game.registry.getBool("game.player.idling"));
    player().controls.lookInput = TVec2(0.0f, 0.0f);
    scene().publishRegistryState();
    // The count began again at the input, so this frame is the first half second and not a
    // continuation of the earlier idle time.
    EXPECT_FALSE(game.registry.getBool("game.player.idling")) << "0.5 s since the input";
}

TEST_F(SceneUpdateTest, interactPointIsWrittenOnlyWithSomethingToInteractWith)
{
    scene().publishRegistryState();
    EXPECT_FALSE(game.registry.getBool("game.player.caninteract"));
    // Asks for the key itself, because reading a missing number would not tell "never written"
    // from a written zero.
    EXPECT_FALSE(game.registry.hasKey("game.player.caninteract.x"));

    Body* body = new Body(scene());
    body->transform.position = TVec3(4, 5, 6);
    Shape* shape = boxShape(body, TVec3(1, 1, 1));
    player().pick.interactShape = shape;
    // Marks the tag as belonging to the body, so the point published below is the body's position,
    // (4, 5, 6).
    player().pick.interactTagOnBody = true;
    scene().publishRegistryState();
    EXPECT_TRUE(game.registry.getBool("game.player.caninteract"));
    EXPECT_FALSE(game.registry.getBool("game.player.caninteractvehicle"));
    EXPECT_FLOAT_EQ(game.registry.getFloat("game.player.caninteract.x"), 4.0f);
    EXPECT_FLOAT_EQ(game.registry.getFloat("game.player.caninteract.z"), 6.0f);
    player().pick.interactShape = nullptr;
}

TEST_F(SceneUpdateTest, mapFadeFollowsTheBlendIntoAndOutOfTheMap)
{
    struct Case
    {
        CameraMode mode, previous;
        // Blending into the map the fade equals the blend, 0.25. Blending out of it the fade is
        // the rest, 1 - 0.25 = 0.75. Between two other modes it is 0, whatever the blend.
        float blend, fade;
    };
    const Case cases[] = {
        {CameraMode::Map, CameraMode::FirstPerson, 0.25f, 0.25f},
        {CameraMode::FirstPerson, CameraMode::Map, 0.25f, 0.75f},
        {CameraMode::FirstPerson, CameraMode::VehicleChase, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        camera.mode = c.mode;
        camera.previousMode = c.previous;
        camera.blend = c.blend;
        scene().publishRegistryState();
        EXPECT_FLOAT_EQ(game.registry.getFloat("game.map.fade"), c.fade) << int(c.mode);
    }
}

// --- The fixed-step clock ---

TEST_F(SceneUpdateTest, aFrameRunsAtMostTwoFixedStepsOfItsClampedTime)
{
    // Should be the same float as the game's own step: the case with exactly one step in the
    // accumulator sits on the limit, and a value slightly larger than the game's would run a step
    // there.
    const float step = 0.0166667f;
    struct Case
    {
        const char* name;
        float accumulator, frameSeconds;
        bool paused;
        int steps;
        float frameTime, accumulatorAfter;
    };
    // A step runs only while the accumulator holds more than one step, so the long frame, clamped
    // to two, runs one and keeps one. The cap is 2.99 steps: 2.5 + 2 is cut to 2.99, two run and
    // 0.99 stays. When paused, time still gathers up to the cap but nothing runs.
    const Case cases[] = {
        {"one frame at 60 Hz", 0.5f * step, step, false, 1, step, 0.5f * step},
        {"a long frame adds two steps only", 0.0f, 0.1f, false, 1, 2.0f * step, step},
        {"a clock going back adds nothing", 0.5f * step, -1.0f, false, 0, 0.0f, 0.5f * step},
        {"a frame time that is not a number adds nothing", 0.5f * step, std::nanf(""), false, 0, 0.0f, 0.5f * step},
        {"exactly one step runs none", step, 0.0f, false, 0, 0.0f, step},
        {"the cap runs two and leaves 0.99", 2.99f * step, 0.0f, false, 2, 0.0f, 0.99f * step},
        {"the cap holds", 2.5f * step, 2.0f * step, false, 2, 2.0f * step, 0.99f * step},
        {"paused fills up to the cap", 2.5f * step, step, true, 0, step, 2.99f * step},
    };
    Game& g = game.game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.setPaused(c.paused);
        GameTestAccess gameInside = insideOf(g);
        // Set after the pause state and before the clock advances, so each case starts from its
        // own remainder and from zeroed counters.
        gameInside.accumulator = c.accumulator;
        gameInside.stepCount = 0;
        gameInside.gameTime = 0.0f;
        g.advanceClock(c.frameSeconds);
        EXPECT_FLOAT_EQ(g.frameTime(), c.frameTime);
        EXPECT_EQ(g.runFixedSteps(), c.steps);
        EXPECT_NEAR(g.accumulator(), c.accumulatorAfter, 1e-6f);
        EXPECT_EQ(gameInside.stepCount, c.steps);
        // Game time moves by whole fixed steps, not by the frame time: a long frame that runs one
        // step advances it by one step.
        EXPECT_FLOAT_EQ(g.gameTime(), float(c.steps) * step);
        EXPECT_FALSE(g.inStep());
    }
}

TEST_F(SceneUpdateTest, eachFixedStepStepsTheScene)
{
    Projectile p;
    p.velocity = TVec3(60, 0, 0);
    insideOf(scene()).projectiles.append(p);
    insideOf(game.game).accumulator = 2.99f * game.game.step();
    // Adds no time, so the two steps come from the accumulator set above.
    game.game.advanceClock(0.0f);
    ASSERT_EQ(game.game.runFixedSteps(), 2);
    // 60 m/s for two steps of a sixtieth is 2 m. A single scene step would give 1.
    EXPECT_NEAR(insideOf(scene()).projectiles[0].position.x, 2.0f, 1e-4f);
}

// --- Load-time tasks ---

TEST_F(SceneUpdateTest, collisionDataTaskSetsFaceFlagsAndTheTextureOrigin)
{
    Body* body = new Body(scene());
    TQuat turn;
    // A turn of one radian about the vertical axis, so that a texture origin that ignored the
    // rotation would not match below.
    quatFromAxisAngle(turn, g_axisY, 1.0f);
    body->transform = TTransform(TVec3(3, 4, 5), turn);
    Shape* shape = voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood));
    // Wiped so that the 2 x 2 x 2 = 8 checked below can only come from the task's own count.
    shape->volume->voxelCount = 0;
    CollisionDataTask task(shape);
    // Run directly on the test's thread, with no pool, so the results can be read on the next
    // line.
    task.run();
    EXPECT_EQ(shape->volume->voxelCount, 8);
    TVec3 back;
    // The texture origin is the body's position seen in the body's own turned frame. Applying the
    // body's rotation to it must therefore give back (3, 4, 5).
    turn.rotate(back, shape->textureOrigin);
    EXPECT_NEAR(back.x, 3.0f, 1e-5f);
    EXPECT_NEAR(back.y, 4.0f, 1e-5f);
    EXPECT_NEAR(back.z, 5.0f, 1e-5f);
}

} // namespace
